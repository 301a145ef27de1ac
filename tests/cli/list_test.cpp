// Recording and reading through the pelgrin program: add and list, the nine-entry limit, titles
// recorded again, titles that the list file must escape, and the properties, catalog, commands
// and version record as the program shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// The (title, command) pairs of a `list --json` reply, in its order.
std::vector<std::pair<std::string, std::string>> titlesAndCommands(const json& list) {
  std::vector<std::pair<std::string, std::string>> result;
  // at() throws when an entry lacks "title" or "command", and converting each value to std::string
  // throws when it is not a string, so a malformed reply fails the test instead of giving empty
  // text.
  for (const json& entry : list) result.emplace_back(entry.at("title"), entry.at("command"));
  return result;
}

// This fixture adds nothing to CliTest; it only groups the add and list tests.
class Recording : public CliTest {};

TEST_F(Recording, ListsWhatWasAddedNewestFirst) {
  // Before the first add the reply is an empty JSON array, not null or an object.
  EXPECT_EQ(listJson(), json::array()) << "no list file yet";
  add("Report", "/home/u/report.pdf");
  add("Notes", "/home/u/notes.txt");

  const json list = listJson();
  ASSERT_EQ(list.size(), 2u);
  // The newest add is rank 1, while position is its index in the file: Notes was written second,
  // so position 1, and the url ends in that position. Neither path exists, so both entries are
  // missing and "gone".
  EXPECT_EQ(list[0], (json{{"rank", 1},
                           {"position", 1},
                           {"url", ".component:Pelgrin/1"},
                           {"title", "Notes"},
                           {"command", "/home/u/notes.txt"},
                           {"contentType", "text/plain"},
                           {"missing", true},
                           {"state", "gone"}}));
  EXPECT_EQ(list[1], (json{{"rank", 2},
                           {"position", 0},
                           {"url", ".component:Pelgrin/0"},
                           {"title", "Report"},
                           {"command", "/home/u/report.pdf"},
                           {"contentType", "application/pdf"},
                           {"missing", true},
                           {"state", "gone"}}));

  const Outcome table = succeed({"list"});
  // Each column is as wide as its widest cell plus two spaces, and " (not found)" widens a title.
  // "Report  (not found)" is 19 characters, so TITLE takes 21.
  EXPECT_EQ(table.out,
            "#  TITLE                COMMAND             TYPE\n"
            "1  Notes  (not found)   /home/u/notes.txt   text/plain\n"
            "2  Report  (not found)  /home/u/report.pdf  application/pdf\n");
  // The file keeps the order of adding, oldest first, under one section; list reverses it.
  EXPECT_EQ(readText(listFile()),
            "[RecentDocuments]\nReport=/home/u/report.pdf\nNotes=/home/u/notes.txt\n");
}

TEST_F(Recording, KeepsTheNineNewestAndSaysWhichMadeRoom) {
  // Nine entries fit, so doc10 and doc11 push out doc1 and doc2. That makes doc3 the oldest when
  // doc12 arrives, and doc4 the oldest when doc13 arrives.
  for (int i = 1; i <= 11; ++i) add("doc" + std::to_string(i), "/d/" + std::to_string(i));
  EXPECT_EQ(succeed({"add", "doc12", "/d/12"}).err,
            "pelgrin: pushed out \"doc3\" (the list keeps the nine newest)\n");
  // With --json the pushed-out entry comes on stdout as a "pushedOut" array of title and command
  // objects.
  EXPECT_EQ(json::parse(succeed({"--json", "add", "doc13", "/d/13"}).out).at("pushedOut"),
            (json{{{"title", "doc4"}, {"command", "/d/4"}}}));

  const json list = listJson();
  ASSERT_EQ(list.size(), 9u);
  for (int row = 0; row < 9; ++row) {
    EXPECT_EQ(list[row].at("rank"), row + 1);
    // Position counts from the oldest line of the file: doc13 is the ninth line (position 8) and
    // doc5 the first (position 0).
    EXPECT_EQ(list[row].at("position"), 8 - row);
    EXPECT_EQ(list[row].at("title"), "doc" + std::to_string(13 - row));
  }
}

TEST_F(Recording, ATitleRecordedAgainBecomesTheNewest) {
  add("a", "/a-old");
  add("b", "/b");
  add("c", "/c");
  // Adding "a" again replaces the old entry instead of adding a second one: three entries remain,
  // and "a" now carries the new command.
  add("a", "/a-new");

  EXPECT_EQ(titlesAndCommands(listJson()), (std::vector<std::pair<std::string, std::string>>{
                                               {"a", "/a-new"}, {"c", "/c"}, {"b", "/b"}}));
}

// The list holds at most 65,535 bytes of a title or command: a longer one is refused, naming the
// limit, rather than stored cut.
TEST_F(Recording, TextOverTheLimitIsRefusedNotCut) {
  // One byte over the 65535-byte limit.
  const std::string tooLong(65536, 'x');
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"add", tooLong, "/c"}, "title"},
      {{"add", "t", tooLong}, "command"},
      {{"forget", tooLong}, "title"},
  };
  // Each case must exit with status 1, name the refused field in its reason and write nothing to
  // stdout, whether it adds or forgets.
  for (const auto& [arguments, what] : cases) {
    const Outcome result = pelgrin(arguments);
    EXPECT_EQ(result.status, 1) << what;
    EXPECT_EQ(result.err, "pelgrin: the " + what +
                              " is 65536 bytes long; the list holds at most 65535 bytes\n");
    EXPECT_EQ(result.out, "");
  }
  // No add succeeded before, so a refused call must not create the list file.
  EXPECT_FALSE(fs::exists(listFile()));
}

TEST_F(Recording, AnyTitleRoundTripsExactly) {
  // Each pair holds what the list file must escape: the '=' separator, a line that looks like a
  // section header, LF and CR, non-ASCII UTF-8, spaces at the ends, leading ';' and '#', and a
  // backslash, quotes and a tab.
  const std::vector<std::pair<std::string, std::string>> documents{
      {"key=value", "/cmd?a=b&c=d"},
      {"[RecentDocuments]", "[other]"},
      {"two\nlines", "cr\rlf\r\n"},
      {"Grüße aus Tōkyō 東京 🗂", "/home/ünï/文書.txt"},
      {"  padded  ", "  spaced  "},
      {";not a comment", "#nor this"},
      {"back\\slash \"quoted\"", "tab\there"},
  };
  for (const auto& [title, command] : documents) add(title, command);

  // The expected reply is the order of adding reversed.
  std::vector<std::pair<std::string, std::string>> newestFirst(documents.rbegin(),
                                                               documents.rend());
  EXPECT_EQ(titlesAndCommands(listJson()), newestFirst);

  // The table keeps one line per document: control characters are shown escaped.
  const Outcome table = succeed({"list"});
  // One header line and seven rows. A newline left raw in "two\nlines" or in "cr\rlf\r\n" would
  // raise the count.
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 1 + 7);
  EXPECT_NE(table.out.find("two\\nlines"), std::string::npos) << table.out;
}

TEST_F(Recording, ListsDocumentsWrittenByOtherMeans) {
  // Only [RecentDocuments] is listed. The comment line and the [Other] section are left out, and
  // the last line of the section counts as the newest.
  writeText(listFile(), "; kept\n[Other]\nx=y\n[RecentDocuments]\nold=/old.txt\nnew=/new.html\n");
  EXPECT_EQ(titlesAndCommands(listJson()), (std::vector<std::pair<std::string, std::string>>{
                                               {"new", "/new.html"}, {"old", "/old.txt"}}));
}

class Showing : public CliTest {
 protected:
  json show(const std::string& url) const {
    // Here --json comes after the url, while other tests put it first, so both places are tried.
    return json::parse(succeed({"show", url, "--json"}).out);
  }
};

TEST_F(Showing, GivesTheSevenPropertiesOfTheFolderAndAnEntry) {
  add("Report", "/home/u/report.pdf");
  struct Case {
    std::string url;
    json expected;
  };
  // The bare url names the folder itself. "/0" names the entry at position 0, the only one added.
  const Case cases[] = {
      {".component:Pelgrin",
       {{"ContentType", "application/x-pelgrin"},
        {"HasDocuments", true},
        {"HasFolder", false},
        {"IsDocument", false},
        {"IsFolder", true},
        {"Title", "Recent_Documents"},
        {"userCommand", ""}}},
      {".component:Pelgrin/0",
       {{"ContentType", "application/pdf"},
        {"HasDocuments", false},
        {"HasFolder", false},
        {"IsDocument", true},
        {"IsFolder", false},
        {"Title", "Report"},
        {"userCommand", "/home/u/report.pdf"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.url), c.expected) << c.url;
  // A trailing slash with nothing after it must give the folder's properties, not an entry's.
  EXPECT_EQ(show(".component:Pelgrin/"), cases[0].expected) << "a slash after it names the folder";
}

TEST_F(Showing, PrintsATableForPeople) {
  add("Report", "/home/u/report.pdf");
  // The rows follow the catalog's order and booleans print as true or false. The PROPERTY column
  // is 14 wide: "HasDocuments" plus two spaces.
  EXPECT_EQ(succeed({"show", ".component:Pelgrin/0"}).out,
            "PROPERTY      VALUE\n"
            "ContentType   application/pdf\n"
            "HasDocuments  false\n"
            "HasFolder     false\n"
            "IsDocument    true\n"
            "IsFolder      false\n"
            "Title         Report\n"
            "userCommand   /home/u/report.pdf\n");
}

class Describing : public CliTest {};

TEST_F(Describing, CatalogListsEveryPropertyWithItsType) {
  const json catalog = json::parse(succeed({"--json", "catalog"}).out);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"ContentType", "string"}, {"HasDocuments", "boolean"}, {"HasFolder", "boolean"},
      {"IsDocument", "boolean"}, {"IsFolder", "boolean"},     {"Title", "string"},
      {"userCommand", "string"},
  };
  // ASSERT stops the test here, so the indexed loop below never reads past a short reply.
  ASSERT_EQ(catalog.size(), expected.size()) << catalog;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(catalog[i].at("name"), expected[i].first);
    EXPECT_EQ(catalog[i].at("type"), expected[i].second);
    EXPECT_TRUE(catalog[i].at("handle").is_number_integer());
    EXPECT_TRUE(catalog[i].at("attributes").is_number_integer());
  }
  // Only Title's handle is pinned. The other handles and every attributes value need only be
  // integers.
  EXPECT_EQ(catalog[5].at("handle"), 1) << "Title";
}

TEST_F(Describing, CommandsAndVersion) {
  EXPECT_EQ(json::parse(succeed({"--json", "commands"}).out),
            (json{"initialize", "open", "delete", "appendEntry"}));
  // Every field of the version record is a string, even the numeric ones, and each is compared
  // exactly.
  EXPECT_EQ(json::parse(succeed({"--json", "version"}).out), (json{{"buildTime", "12:44:30"},
                                                                   {"buildDate", "Feb 26 1999"},
                                                                   {"versionNumber", "514"},
                                                                   {"versionLetter", "d"},
                                                                   {"buildNumber", "3426"}}));
  // Without --json the commands print one per line, in the same order as the JSON array.
  EXPECT_EQ(succeed({"commands"}).out, "initialize\nopen\ndelete\nappendEntry\n");
}

}  // namespace
}  // namespace pelgrin::cli::testing
