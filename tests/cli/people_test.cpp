// What a person sees and types: local files shown as their paths, tables and notices that fit a
// narrow terminal with their markers whole, options where people put them, a name that several
// files share, and a mistyped path taken for a title.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// Splits text into its lines without their newline characters. A trailing newline adds no empty
// last line, so output that ends in a newline gives exactly as many lines as it prints.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// Columns a line takes, for text whose wide characters are CJK (two each) and the rest one.
std::size_t shownWidth(const std::string& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    // The lead byte of each UTF-8 sequence sets how many bytes to skip and how many columns to
    // count. For 会 (stored as E4 BC 9A), 0xE4 gives length 3 and width 2. For … (E2 80 A6), 0xE2
    // is below 0xE3, so it counts as one column.
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    width += length == 3 && byte >= 0xE3 ? 2 : 1;  // U+3000 and up: wide
    i += length;
  }
  return width;
}

class People : public CliTest {
 protected:
  // Runs pelgrin on the fixture's list as if at a terminal of the given width, with COLUMNS set to
  // 200 and none of the fixture's environment map. The tables that fit 40 columns below show that
  // the terminal's width is what counts.
  Outcome atTerminal(std::vector<std::string> arguments, unsigned short columns) const {
    arguments.insert(arguments.begin(), {"--dir", directory.path().string()});
    return run(Invocation{.arguments = std::move(arguments),
                          .environment = {{"COLUMNS", "200"}},
                          .terminalColumns = columns});
  }
  // Creates any folders on the path under documents and writes the name as the file's text, so the
  // file exists when added and can be removed later to stand for a gone file.
  fs::path file(const std::string& name) const {
    const fs::path path = documents.path() / name;
    fs::create_directories(path.parent_path());
    writeText(path, name);
    return path;
  }

  TemporaryDirectory documents;
};

TEST_F(People, LocalFilesShowAsTheirPathsAndFitAFortyColumnTerminal) {
  const fs::path notes = file("会议/会议 notes.txt");
  const fs::path gone = file("old draft with a rather long name.txt");
  succeed({"add", gone.string()});
  succeed({"add", notes.string()});
  succeed({"add", "Quarterly report", "https://example.org/q3"});
  // The file is removed after it was added; as the first one added it is the oldest, so it is the
  // last row, number 3, and carries the not-found marker.
  fs::remove(gone);

  const Outcome wide = succeed({"list"});
  EXPECT_NE(wide.out.find(notes.string()), std::string::npos) << "decoded:\n" << wide.out;
  // The table shows the path decoded, while the stored command keeps percent escapes for the CJK
  // folder and file names.
  EXPECT_EQ(wide.out.find("%E4"), std::string::npos) << wide.out;
  EXPECT_EQ(
      json::parse(succeed({"--json", "list"}).out).at(1).at("command"),
      "file://" + documents.path().string() + "/%E4%BC%9A%E8%AE%AE/%E4%BC%9A%E8%AE%AE%20notes.txt")
      << "JSON keeps the command as stored";

  const Outcome narrow = atTerminal({"list"}, 40);
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  const std::vector<std::string> table = lines(narrow.out);
  // A header and one row for each of the three entries.
  ASSERT_EQ(table.size(), 4u) << narrow.out;
  EXPECT_EQ(table[0].find("TYPE"), std::string::npos) << "TYPE gives way first: " << table[0];
  for (const std::string& row : table) EXPECT_LE(shownWidth(row), 40u) << row;
  // The gone file's long path is cut with an ellipsis to fit 40 columns, but its marker is never
  // cut.
  EXPECT_NE(table[3].find("(not found)"), std::string::npos) << "the marker is whole: " << table[3];
  EXPECT_NE(table[3].find("…"), std::string::npos) << table[3];

  const Outcome roomy = atTerminal({"list"}, 160);
  EXPECT_NE(lines(roomy.out).at(0).find("TYPE"), std::string::npos) << roomy.out;
}

TEST_F(People, NoticesFitTheTerminal) {
  const std::string title = "A title of some length, for a notice to wrap";
  succeed({"add", title, "https://example.org/first/address/of/the/document"});
  // Adding an existing title with another address writes a notice on standard error that names the
  // earlier address followed by a closing parenthesis.
  const Outcome replaced =
      atTerminal({"add", title, "https://example.org/second/address/of/the/document"}, 40);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  ASSERT_GT(lines(replaced.err).size(), 1u) << replaced.err;
  for (const std::string& line : lines(replaced.err)) EXPECT_LE(shownWidth(line), 40u) << line;
  // Continuation lines may begin with a two-space indent. Dropping it and joining the lines with
  // no separator rebuilds the first address, which is longer than 40 columns; it is found whole
  // only if it was wrapped rather than cut.
  std::string joined;
  for (const std::string& line : lines(replaced.err))
    joined += line.starts_with("  ") ? line.substr(2) : line;
  EXPECT_NE(joined.find("https://example.org/first/address/of/the/document)"), std::string::npos)
      << "broken, not cut:\n"
      << replaced.err;
}

// The forms of a listing go before the command as after it; an option is never suggested in
// place of itself.
TEST_F(People, OptionsAreTakenWherePeoplePutThem) {
  add("Quarterly report", "https://example.org/q3");
  add("Minutes", "/minutes.txt");
  const std::string dir = directory.path().string();
  // Each pair must print the same thing with the options before or after the command; -q before
  // list leaves list's output unchanged.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> same{
      {{"--plain", "list"}, {"list", "--plain"}},
      {{"-0", "list"}, {"list", "-0"}},
      {{"--plain", "search", "report"}, {"search", "report", "--plain"}},
      {{"-q", "--plain", "list"}, {"list", "--plain"}},
  };
  for (const auto& [before, after] : same) {
    SCOPED_TRACE(before.front() + " " + before.back());
    EXPECT_EQ(succeed(before).out, succeed(after).out);
  }
  // Each is a usage error with status 2, and its message never suggests the very option that was
  // typed.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"--plain"}, {"--panel", "list"}, {"--yes", "list"}}) {
    const Outcome refused = pelgrin(wrong);
    EXPECT_EQ(refused.status, 2) << wrong.front();
    EXPECT_EQ(refused.err.find("did you mean \"" + wrong.front() + "\""), std::string::npos)
        << refused.err;
  }
  EXPECT_NE(pelgrin({"--panel", "list"}).err.find("belongs to service"), std::string::npos);
}

// Files of one name are titled apart; the name alone lists them with their numbers.
TEST_F(People, ANameSeveralFilesShareListsThem) {
  // The README in b is added later, so list numbers it 2 and the one in a 3, with Other at 1.
  succeed({"add", file("a/README.md").string()});
  succeed({"add", file("b/README.md").string()});
  add("Other", "https://example.org/other");
  // Opening by the shared name fails with status 1, and standard output holds a first line and
  // then one row per match, each with its list number and a title told apart by folder.
  const Outcome ambiguous = pelgrin({"open", "README.md"});
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_NE(ambiguous.err.find("2 documents are named \"README.md\""), std::string::npos)
      << ambiguous.err;
  const std::vector<std::string> shown = lines(ambiguous.out);
  ASSERT_EQ(shown.size(), 3u) << ambiguous.out;
  EXPECT_TRUE(shown[1].starts_with("2  README.md \u2014 b")) << shown[1];
  EXPECT_TRUE(shown[2].starts_with("3  README.md \u2014 a")) << shown[2];
  // A title that matches nothing gets no ambiguity message.
  EXPECT_EQ(pelgrin({"show", "Nothing of the kind"}).err.find("documents are named"),
            std::string::npos);
}

// add TITLE FILE where the title reads as a path: a file's name mistyped, not a title.
TEST_F(People, AMistypedPathIsNotTakenForATitle) {
  file("docs/notes.txt");
  // Relative paths in the arguments are now read from documents, where docs/notes.txt exists.
  workingDirectory = documents.path();
  // The first argument names no file yet reads as a path, so add stops with status 1, suggests
  // --title and records nothing.
  const Outcome mistyped = pelgrin({"add", "docs/notse.txt", "docs/notes.txt"});
  EXPECT_EQ(mistyped.status, 1);
  EXPECT_NE(mistyped.err.find("no file \"docs/notse.txt\""), std::string::npos) << mistyped.err;
  EXPECT_NE(mistyped.err.find("--title"), std::string::npos) << mistyped.err;
  EXPECT_TRUE(listJson().empty());
  // With --title the same text is accepted as a title, and a plain title is taken as given; the
  // one file ends up recorded under two titles.
  succeed({"add", "--title", "docs/notse.txt", "docs/notes.txt"});
  succeed({"add", "Notes", "docs/notes.txt"});
  EXPECT_EQ(listJson().size(), 2u);
}

}  // namespace
}  // namespace pelgrin::cli::testing
