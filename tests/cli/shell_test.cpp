// The pelgrin shell: one folder opened for the whole session, commands read line by line, and
// the component's change notice printed as it arrives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// Splits output into lines without their newlines, so each reply or table row can be compared on
// its own.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The base fixture as it is; each test gives the shell its own input.
class Shell : public CliTest {};

TEST_F(Shell, HearsTheChangeNoticeOfEveryAdd) {
  // Added before the session, so the first list already has one row.
  add("Old", "/old.txt");
  // Input that is not a terminal is read as tab-separated fields, one command per line.
  const Outcome session = succeed({"shell"},
                                  "list\n"
                                  "add\tNew report\t/reports/new.pdf\n"
                                  "list\n");
  EXPECT_EQ(session.err, "");
  // The change notice for the add is printed before the add's own reply.
  EXPECT_EQ(lines(session.out), (std::vector<std::string>{
                                    "#  TITLE             COMMAND   TYPE",
                                    "1  Old  (not found)  /old.txt  text/plain",
                                    "the list changed",
                                    "recorded \"New report\"",
                                    "#  TITLE                    COMMAND           TYPE",
                                    "1  New report  (not found)  /reports/new.pdf  application/pdf",
                                    "2  Old  (not found)         /old.txt          text/plain",
                                }));
  EXPECT_EQ(listJson().size(), 2u) << "the shell's add reached the file";
}

// At a terminal a person types words as in a shell, quotes and all; a line with a tab is still
// read as fields.
TEST_F(Shell, AtATerminalReadsWordsAsAShellDoes) {
  // With terminalInput the shell splits lines into words as a shell does: double quotes, single
  // quotes and a backslash before a space each keep a title together.
  const Outcome session = run(Invocation{.arguments = {"--dir", directory.path().string(), "shell"},
                                         .input = "add \"My notes\" '/a b.txt'\n"
                                                  "add\tTab title\t/tab.txt\n"
                                                  "show 2\n"
                                                  "forget My\\ notes\n"
                                                  "show 'open\n"
                                                  "quit\n",
                                         .terminalInput = true});
  EXPECT_EQ(session.status, 0);
  EXPECT_NE(session.out.find("recorded \"My notes\""), std::string::npos) << session.out;
  EXPECT_NE(session.out.find("recorded \"Tab title\""), std::string::npos) << session.out;
  // show 2 names My notes, the older of the two entries, and its command keeps its space.
  EXPECT_NE(session.out.find("userCommand   /a b.txt"), std::string::npos) << session.out;
  EXPECT_NE(session.out.find("forgot \"My notes\""), std::string::npos) << session.out;
  // The unclosed quote is the only error; quit then ends the session with status 0, leaving only
  // Tab title.
  EXPECT_EQ(session.err, "error: a quote is left open\n");
  EXPECT_EQ(listJson().size(), 1u);
}

// Every option the shell's help offers works in the shell, as on the command line; "--" ends them.
TEST_F(Shell, TakesACommandsOptionsAsTheCommandLineDoes) {
  // gone.txt is never written, so forget --missing removes it, while kept.txt is written first and
  // survives.
  const std::string gone = (directory.path() / "gone.txt").string();
  const std::string kept = (directory.path() / "kept.txt").string();
  writeText(kept, "kept");
  add("gone.txt", gone);
  add("kept.txt", kept);
  // The -- lets add take a title that begins with dashes.
  succeed({"add", "--", "--odd", "https://example.org/odd"});
  // In the shell too, -- ends the options, so the last forget reads --odd as a title.
  const Outcome session = succeed({"shell"},
                                  "forget\t--missing\n"
                                  "list\t--plain\n"
                                  "forget\t--\t--odd\n"
                                  "list\t--plain\n");
  EXPECT_EQ(session.err, "");
  EXPECT_NE(session.out.find("forgot \"gone.txt\""), std::string::npos) << session.out;
  // --plain prints the title, a tab and the command, newest first.
  EXPECT_NE(session.out.find("--odd\thttps://example.org/odd\nkept.txt\t"), std::string::npos)
      << session.out;
  EXPECT_NE(session.out.find("forgot \"--odd\""), std::string::npos) << session.out;
  EXPECT_EQ(listJson().size(), 1u);
}

TEST_F(Shell, RepliesWithOneJsonDocumentPerLine) {
  // --json before shell makes every reply, change notices included, one JSON document on a line of
  // its own.
  const Outcome session = succeed({"--json", "shell"},
                                  "add\ta\t/a.txt\n"
                                  "add\tb\t/b.txt\n"
                                  "show\t.component:Pelgrin/1\n"
                                  "list\n");
  std::vector<json> replies;
  for (const std::string& line : lines(session.out)) replies.push_back(json::parse(line));
  // Two notices, two add replies, one show reply and one list array.
  ASSERT_EQ(replies.size(), 6u) << session.out;
  EXPECT_EQ(replies[0], (json{{"changed", "DeleteMe"}}));
  EXPECT_EQ(replies[1], (json{{"ok", true}, {"title", "a"}, {"command", "/a.txt"}}));
  EXPECT_EQ(replies[2], (json{{"changed", "DeleteMe"}}));
  // The show reply is the fifth line, after both adds and their notices.
  EXPECT_EQ(replies[4].at("Title"), "b");
  // The list array holds both entries, with b, the newest, first.
  EXPECT_EQ(replies[5].size(), 2u);
  EXPECT_EQ(replies[5][0].at("title"), "b");
}

TEST_F(Shell, ReportsBadLinesAndCarriesOn) {
  // An unknown command, too few fields, too many, a missing argument, an extra one, an upper-case
  // command and a leading space: each must draw exactly one error line.
  const std::vector<std::string> bad{
      "frobnicate", "add\tonly a title", "add\ta\tb\tc", "show", "list\textra", "LIST", " list",
  };
  std::string input;
  for (const std::string& line : bad) input += line + "\n";
  input += "add\tafter\t/after.txt\n";

  const Outcome session = succeed({"shell"}, input);
  const std::vector<std::string> errors = lines(session.err);
  ASSERT_EQ(errors.size(), bad.size()) << session.err;
  for (const std::string& error : errors) EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
  // The line after the bad ones still runs, so its entry is newest.
  EXPECT_EQ(listJson().at(0).at("title"), "after");
}

TEST_F(Shell, QuitEndsTheSessionAndSoDoesTheEndOfInput) {
  // quit stops reading, so the add after it never runs.
  succeed({"shell"}, "add\tbefore\t/b\nquit\nadd\tafter\t/a\n");
  EXPECT_EQ(listJson().size(), 1u);
  // Empty input ends at once with nothing written to either stream.
  const Outcome empty = succeed({"shell"}, "");
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
}

TEST_F(Shell, AFailedAddIsAnErrorLineNotTheEnd) {
  // The list file already holds an entry, so the test can check that a failed write leaves it
  // whole.
  writeText(listFile(), "[RecentDocuments]\nkept=/kept.txt\n");
  // A file size limit too small for any list file: every write fails.
  const Outcome session = run(Invocation{.arguments = {"--dir", directory.path().string(), "shell"},
                                         .input = "add\tx\t/x\nadd\ty\t/y\n",
                                         .fileSizeLimit = 16});
  // Both adds fail with the same error line, yet the session goes on to the end, exits with status
  // 0, and the list file is as it was.
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(lines(session.err),
            std::vector<std::string>(
                2, "error: cannot write " + listFile().string() + ": File too large"));
  EXPECT_EQ(readText(listFile()), "[RecentDocuments]\nkept=/kept.txt\n");
}

}  // namespace
}  // namespace pelgrin::cli::testing
