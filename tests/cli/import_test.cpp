// Importing the desktop's recent files: which items, in which order and under which titles; a
// second import that changes nothing; files that cannot be imported, which leave the list
// exactly as it was; where the desktop keeps the file; and that no other command loads GLib.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pelgrin/recording_pause.h>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;
using Rows = std::vector<std::pair<std::string, std::string>>;

struct Bookmark {
  std::string href;
  std::string modified;  // when it was last used
  std::string title;     // none when empty
};

std::string xbel(const std::vector<Bookmark>& bookmarks) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xbel version=\"1.0\"\n"
      "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
      "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const Bookmark& bookmark : bookmarks) {
    text += "  <bookmark href=\"" + bookmark.href +
            "\" added=\"2020-01-01T00:00:00Z\" modified=\"" + bookmark.modified +
            "\" visited=\"2020-01-01T00:00:00Z\">\n";
    if (!bookmark.title.empty()) text += "    <title>" + bookmark.title + "</title>\n";
    text +=
        "    <info><metadata owner=\"http://freedesktop.org\">\n"
        "      <mime:mime-type type=\"text/plain\"/>\n"
        "      <bookmark:applications><bookmark:application name=\"editor\""
        " exec=\"&apos;editor %u&apos;\" modified=\"" +
        bookmark.modified +
        "\" count=\"1\"/></bookmark:applications>\n"
        "    </metadata></info>\n"
        "  </bookmark>\n";
  }
  return text + "</xbel>\n";
}

class Import : public CliTest {
 protected:
  void SetUp() override {
    if (!PELGRIN_IMPORT_BUILT) GTEST_SKIP() << "built without GLib, so without import";
  }
  // The file:// URI of a file made in the test's documents.
  std::string document(const std::string& name) const {
    writeText(documents.path() / name, name);
    return "file://" + (documents.path() / name).string();
  }
  Rows listed() const {
    Rows rows;
    for (const json& row : listJson()) rows.emplace_back(row["title"], row["command"]);
    return rows;
  }

  TemporaryDirectory documents;
  fs::path recent = documents.path() / "recently-used.xbel";
};

TEST_F(Import, TheNineMostRecentFilesThatStillExistEndNewestFirst) {
  // Twelve files used on days 10 to 21, listed out of order; two of them since removed.
  std::vector<Bookmark> bookmarks;
  for (int day = 10; day <= 21; ++day) {
    const std::string name = "day" + std::to_string(day) + ".txt";
    bookmarks.push_back({document(name), "2024-03-" + std::to_string(day) + "T12:00:00Z", ""});
  }
  std::swap(bookmarks[2], bookmarks[9]);
  fs::remove(documents.path() / "day20.txt");
  fs::remove(documents.path() / "day13.txt");
  // A title of its own, a file whose name needs escaping, a web page (which names no file), and
  // an older file of a name that a newer one has.
  bookmarks.push_back({document("notes.md"), "2024-03-15T12:30:00Z", "My notes"});
  bookmarks.push_back(
      {"file://" + documents.path().string() + "/a%20b%C3%BC.txt", "2024-03-16T12:30:00Z", ""});
  writeText(documents.path() / "a bü.txt", "");
  bookmarks.push_back({"https://example.org/a%20page", "2024-03-17T12:30:00Z", ""});  // no file
  fs::create_directory(documents.path() / "old");
  writeText(documents.path() / "old" / "day21.txt", "");
  bookmarks.push_back(
      {"file://" + documents.path().string() + "/old/day21.txt", "2024-03-01T12:00:00Z", ""});
  writeText(recent, xbel(bookmarks));

  EXPECT_EQ(succeed({"import", "--from", recent.string()}).out, "imported 9 documents\n");
  const std::string uri = "file://" + documents.path().string();
  EXPECT_EQ(listed(), (Rows{
                          {"day21.txt", uri + "/day21.txt"},
                          {"day19.txt", uri + "/day19.txt"},
                          {"day18.txt", uri + "/day18.txt"},
                          {"day17.txt", uri + "/day17.txt"},
                          {"a bü.txt", uri + "/a%20b%C3%BC.txt"},
                          {"day16.txt", uri + "/day16.txt"},
                          {"My notes", uri + "/notes.md"},
                          {"day15.txt", uri + "/day15.txt"},
                          {"day14.txt", uri + "/day14.txt"},
                      }));

  const std::string before = readText(listFile());
  EXPECT_EQ(succeed({"import", "--from", recent.string()}).out, "nothing new to import\n");
  EXPECT_EQ(readText(listFile()), before);
}

// What is in a private place, or was opened by an excluded application, is left out, and the
// nine newest of the rest are imported.
TEST_F(Import, PrivatePlacesAreLeftOut) {
  const fs::path config = directory.path() / "config";
  environment["XDG_CONFIG_HOME"] = config.string();
  fs::create_directories(config / "pelgrin");
  writeText(config / "pelgrin" / "pelgrin.conf", "[Privacy]\nexclude-defaults=false\nexclude=" +
                                                     (documents.path() / "private").string() +
                                                     ";*.kdbx\nexclude-applications=Vault\n");
  fs::create_directory(documents.path() / "private");
  std::string record = xbel({
      {document("public.txt"), "2024-03-10T12:00:00Z", ""},
      {document("private/a.txt"), "2024-03-11T12:00:00Z", ""},
      {document("db.kdbx"), "2024-03-12T12:00:00Z", ""},
      {document("vaulted.txt"), "2024-03-13T12:00:00Z", ""},
  });
  // The last item was opened by the excluded application.
  const std::size_t last = record.rfind("name=\"editor\"");
  record.replace(last, std::string("name=\"editor\"").size(), "name=\"vault\"");
  writeText(recent, record);

  const Outcome imported = succeed({"import", "--from", recent.string()});
  EXPECT_EQ(imported.out, "imported 1 document\n");
  EXPECT_EQ(imported.err, "pelgrin: left out 3 items of " + recent.string() +
                              " in private places (pelgrin import -v names them)\n");
  EXPECT_EQ(listed(),
            (Rows{{"public.txt", "file://" + documents.path().string() + "/public.txt"}}));

  // -v names each, by its path, and the rule that left it out.
  const Outcome told = succeed({"-v", "import", "--from", recent.string()});
  for (const std::string name : {"private/a.txt", "db.kdbx", "vaulted.txt"}) {
    EXPECT_NE(told.err.find("pelgrin: left out " + (documents.path() / name).string() +
                            ": in a private place, "),
              std::string::npos)
        << name << "\n"
        << told.err;
  }
  EXPECT_NE(told.err.find("\"*.kdbx\""), std::string::npos) << told.err;
  EXPECT_EQ(told.err.find("exclude-defaults"), std::string::npos) << "no default was at work";
  EXPECT_EQ(succeed({"-q", "import", "--from", recent.string()}).err, "") << "-q: no notices";
}

// Left out by a default rule, the first says how the defaults are turned off.
TEST_F(Import, TheDefaultsAtWorkAreNamedOnce) {
  const fs::path config = directory.path() / "config";
  environment["XDG_CONFIG_HOME"] = config.string();
  fs::create_directories(config / "pelgrin");
  writeText(config / "pelgrin" / "pelgrin.conf", "[Privacy]\n");
  writeText(recent, xbel({{document(".hidden.txt"), "2024-03-10T12:00:00Z", ""},
                          {document(".also-hidden.txt"), "2024-03-11T12:00:00Z", ""}}));
  const Outcome told = succeed({"-v", "import", "--from", recent.string()});
  EXPECT_NE(told.err.find("(a default)"), std::string::npos) << told.err;
  const std::size_t pointer = told.err.find("exclude-defaults=false");
  EXPECT_NE(pointer, std::string::npos) << told.err;
  EXPECT_EQ(told.err.find("exclude-defaults=false", pointer + 1), std::string::npos) << told.err;
}

// What was visited while recording was paused is not imported later; what came after is.
TEST_F(Import, WhatWasVisitedWhilePausedStaysOut) {
  // Paused for a day from 2024-03-10T00:00:00Z, long over.
  ASSERT_TRUE(pauseRecording(directory.path(), std::chrono::hours(24), 1'710'028'800));
  writeText(recent, xbel({{document("while-paused.txt"), "2024-03-10T12:00:00Z", ""},
                          {document("after.txt"), "2024-03-12T12:00:00Z", ""}}));
  const Outcome told = succeed({"import", "--from", recent.string()});
  EXPECT_NE(told.err.find("left out 1 item visited while recording was off"), std::string::npos)
      << told.err;
  EXPECT_EQ(listed(), (Rows{{"after.txt", "file://" + documents.path().string() + "/after.txt"}}));
}

// A file keeps apart from another document of its name; a title the record gives replaces.
TEST_F(Import, ImportedDocumentsGoOnTopApartFromOthersOfTheirNameOrReplacingTitlesGiven) {
  add("older", "/older.txt");
  add("notes.md", "/somewhere/else/notes.md");
  add("My notes", "/old/notes.txt");
  writeText(recent, xbel({{document("notes.md"), "2024-03-01T12:00:00Z", ""},
                          {document("n.txt"), "2024-03-01T11:00:00Z", "My notes"}}));
  const Outcome imported = succeed({"import", "--from", recent.string()});
  EXPECT_EQ(imported.out, "imported 2 documents\n");
  EXPECT_EQ(imported.err, "pelgrin: replaced \"My notes\" (was /old/notes.txt)\n");
  const std::string folder = "file://" + documents.path().string();
  EXPECT_EQ(listed(),
            (Rows{{"notes.md \u2014 " + documents.path().filename().string(), folder + "/notes.md"},
                  {"My notes", folder + "/n.txt"},
                  {"notes.md", "/somewhere/else/notes.md"},
                  {"older", "/older.txt"}}));
}

TEST_F(Import, AFileThatCannotBeImportedLeavesTheListAsItWas) {
  add("kept", "/kept.txt");
  const std::string before = readText(listFile());
  fs::create_directory(documents.path() / "directory");
  writeText(documents.path() / "empty", "");
  writeText(documents.path() / "html", "<html><body>not bookmarks</body></html>");
  writeText(documents.path() / "cut",
            xbel({{document("x.txt"), "2024-01-01T00:00:00Z", ""}}).substr(0, 300));
  const std::vector<std::pair<std::string, std::string>> cases{
      {"missing", "No such file or directory"},
      {"directory", "Is a directory"},
      {"empty", ""},
      {"html", ""},
      {"cut", ""},
  };
  for (const auto& [name, reason] : cases) {
    const fs::path file = documents.path() / name;
    const Outcome result = pelgrin({"import", "--from", file.string()});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_TRUE(result.err.starts_with("pelgrin: cannot read " + file.string() + ": " + reason))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(readText(listFile()), before) << name;
  }
}

// What is not a file is refused by its type, without waiting for a writer that never comes or
// reading without end; a file over the cap by its size. Each refusal names the file.
TEST_F(Import, WhatIsNoFileOrTooLargeIsRefusedAndNamed) {
  add("kept", "/kept.txt");
  const std::string before = readText(listFile());
  const fs::path fifo = documents.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = documents.path() / "huge";
  writeText(huge, "");
  fs::resize_file(huge, std::uintmax_t{300} << 20);  // sparse
  const std::vector<std::pair<fs::path, std::string>> cases{
      {"/dev/zero", "Not a regular file"},
      {fifo, "a named pipe that no program writes to"},
      {huge, "File too large (more than 256 MiB)"},
  };
  for (const auto& [file, reason] : cases) {
    // Under a timeout, so that a regression shows as a failure and not as a hung test.
    const Outcome result =
        run({.arguments = {"20", PELGRIN_CLI_PATH, "--dir", directory.path().string(), "import",
                           "--from", file.string()},
             .program = "/usr/bin/timeout"});
    EXPECT_EQ(result.status, 1) << file;
    EXPECT_EQ(result.err, "pelgrin: cannot read " + file.string() + ": " + reason + "\n");
    EXPECT_EQ(readText(listFile()), before) << file;
  }
}

// A pipe with a writer, as a shell's process substitution gives, is read to its end.
TEST_F(Import, APipeWithAWriterIsRead) {
  writeText(recent, xbel({{document("a.txt"), "2024-01-01T00:00:00Z", ""}}));
  const Outcome result =
      run({.arguments = {"-c", "exec \"$0\" --dir \"$1\" import --from <(sleep 0.2; cat \"$2\")",
                         PELGRIN_CLI_PATH, directory.path().string(), recent.string()},
           .program = "/bin/bash"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "imported 1 document\n");
  EXPECT_EQ(listed().at(0).first, "a.txt");
}

// An item that the list cannot hold is skipped and named; the others are recorded in one write.
TEST_F(Import, ItemsTheListCannotHoldAreSkippedAndNamed) {
  const std::string longTitle(70000, 't');
  const std::string tooLong = document("long.txt");
  writeText(recent, xbel({{document("a.txt"), "2024-01-03T00:00:00Z", ""},
                          {tooLong, "2024-01-02T00:00:00Z", longTitle},
                          {document("b.txt"), "2024-01-01T00:00:00Z", ""}}));
  const Outcome imported = succeed({"import", "--from", recent.string()});
  EXPECT_EQ(imported.out, "imported 2 documents\n");
  EXPECT_EQ(imported.err, "pelgrin: skipped " + tooLong +
                              ": the title is 70000 bytes long; the list holds at most 65535 "
                              "bytes\n");
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(listed().at(0).first, "a.txt");

  // The same in JSON, and a second import that finds nothing new still names the skipped item.
  const json again = json::parse(succeed({"--json", "import", "--from", recent.string()}).out);
  EXPECT_EQ(again.at("imported"), 0);
  ASSERT_EQ(again.at("skipped").size(), 1u);
  EXPECT_EQ(again.at("skipped")[0].at("command"), tooLong);

  // When nothing at all can be recorded, the import fails and the list stays as it was.
  const std::string before = readText(listFile());
  writeText(recent, xbel({{tooLong, "2024-01-02T00:00:00Z", longTitle}}));
  const Outcome failed = pelgrin({"--json", "import", "--from", recent.string()});
  EXPECT_EQ(failed.status, 1);
  const json error = json::parse(failed.err).at("error");
  EXPECT_EQ(error.at("kind"), "textTooLong");
  EXPECT_TRUE(error.at("message").get<std::string>().starts_with(
      "nothing imported from " + recent.string() + ": skipped " + tooLong + ": the title is"));
  EXPECT_EQ(readText(listFile()), before);
}

// GLib's own warnings about a malformed file stay inside: one JSON error, and no abort when
// warnings are made fatal.
TEST_F(Import, GlibsWarningsNeverReachTheTerminalNorEndTheProcess) {
  writeText(recent, "<?xml version=\"1.0\"?>\n<xbel>\n<bookmark href=\"" + document("a.txt") +
                        "\"><title>t</title></bookmark>\n</xbel>\n");
  environment["G_DEBUG"] = "fatal-warnings";
  const Outcome result = pelgrin({"--json", "import", "--from", recent.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(json::parse(result.err).at("error").at("kind"), "malformed");
  EXPECT_EQ(result.err.find("GLib"), std::string::npos) << result.err;
}

TEST_F(Import, TheDesktopsFileIsFoundWhereItKeepsIt) {
  const fs::path data = documents.path() / "data";
  const fs::path home = documents.path() / "home";
  fs::create_directories(data);
  fs::create_directories(home / ".local" / "share");
  writeText(data / "recently-used.xbel", xbel({{document("a.txt"), "2024-01-01T00:00:00Z", ""}}));
  writeText(home / ".local" / "share" / "recently-used.xbel",
            xbel({{document("b.txt"), "2024-01-01T00:00:00Z", ""}}));

  environment = {{"XDG_DATA_HOME", data.string()}, {"HOME", home.string()}};
  succeed({"import"});
  EXPECT_EQ(listJson().at(0).at("title"), "a.txt");
  environment = {{"XDG_DATA_HOME", "relative/data"}, {"HOME", home.string()}};
  succeed({"import"});
  EXPECT_EQ(listJson().at(0).at("title"), "b.txt");
}

// Without --from, the sandboxed applications' own records are imported too, merged newest first
// with the desktop's; their items carry the application's id; the portal's paths are left out,
// and a record that cannot be read is passed over.
TEST_F(Import, TheApplicationsRecordsAreMergedNewestFirst) {
  const fs::path data = documents.path() / "data";
  const fs::path home = documents.path() / "home";
  const fs::path config = documents.path() / "config";
  const fs::path editor = home / ".var" / "app" / "org.example.Editor" / "data";
  const fs::path viewer = home / "snap" / "viewer" / "x1" / ".local" / "share";
  const fs::path piped = home / ".var" / "app" / "org.example.Pipe" / "data";
  for (const fs::path& folder : {data, editor, viewer, piped, config / "pelgrin"}) {
    fs::create_directories(folder);
  }
  fs::create_directory_symlink("x1", home / "snap" / "viewer" / "current");
  ASSERT_EQ(::mkfifo((piped / "recently-used.xbel").c_str(), 0600), 0);
  writeText(data / "recently-used.xbel",
            xbel({{document("shared.txt"), "2024-03-11T12:00:00Z", ""},
                  {document("newest.txt"), "2024-03-15T12:00:00Z", ""}}));
  writeText(editor / "recently-used.xbel",
            xbel({{document("app.txt"), "2024-03-12T12:00:00Z", ""},
                  {"file:///run/user/" + std::to_string(::getuid()) + "/doc/a1b2/x.txt",
                   "2024-03-14T12:00:00Z", ""}}));
  writeText(viewer / "recently-used.xbel",
            xbel({{document("snap.txt"), "2024-03-13T12:00:00Z", ""}}));

  const struct {
    const char* settings;
    std::vector<std::string> arguments;
    std::vector<std::string> titles;
  } cases[] = {
      {"", {"import"}, {"newest.txt", "snap.txt", "app.txt", "shared.txt"}},
      {"exclude-applications=org.example.Editor\n",
       {"import"},
       {"newest.txt", "snap.txt", "shared.txt"}},
      {"follow-sandboxed=false\n", {"import"}, {"newest.txt", "shared.txt"}},
      {"",
       {"import", "--from", (data / "recently-used.xbel").string()},
       {"newest.txt", "shared.txt"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.settings + test.arguments.back());
    writeText(config / "pelgrin" / "pelgrin.conf",
              std::string("[Privacy]\nexclude-defaults=false\n") + test.settings);
    environment = {{"XDG_DATA_HOME", data.string()},
                   {"HOME", home.string()},
                   {"XDG_CONFIG_HOME", config.string()}};
    succeed({"clear", "--yes"});
    const Outcome imported = succeed(test.arguments);
    std::vector<std::string> titles;
    for (const auto& [title, command] : listed()) titles.push_back(title);
    EXPECT_EQ(titles, test.titles);
    const bool sandboxed =
        std::string(test.settings).find("false") == std::string::npos && test.arguments.size() == 1;
    EXPECT_EQ(imported.err.find("given through the document portal") != std::string::npos,
              sandboxed)
        << imported.err;
    EXPECT_EQ(imported.err.find("passed over " + (piped / "recently-used.xbel").string()) !=
                  std::string::npos,
              sandboxed)
        << imported.err;
  }
}

// The bookmark parser comes with GLib, which only import loads.
TEST_F(Import, NoOtherCommandLoadsGlib) {
  add("a", "/a.txt");
  environment["LD_DEBUG"] = "files";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"list"}, {"add", "b", "/b.txt"}, {"show", "a"}}) {
    const Outcome result = succeed(arguments);
    EXPECT_EQ(result.err.find("libglib"), std::string::npos) << arguments[0];
    EXPECT_EQ(result.err.find("libpelgrin-xbel"), std::string::npos) << arguments[0];
  }
  writeText(recent, xbel({}));
  EXPECT_NE(succeed({"import", "--from", recent.string()}).err.find("libglib"), std::string::npos)
      << "the check sees what import loads";
}

}  // namespace
}  // namespace pelgrin::cli::testing
