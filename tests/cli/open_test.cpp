// Opening documents, and naming entries the way list shows them: by number (1 is the newest) or
// by title, in open, show and forget. An entry the list does not hold, or an opener that cannot be
// started, fails with a message that says which, and changes nothing. The application opened holds
// nothing of pelgrin's, and a record that fails after it started does not hide that it did.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/opener_stub.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;
using pelgrin::testing::StubOpener;

std::vector<std::string> titles(const json& list) {
  std::vector<std::string> result;
  for (const json& entry : list) result.push_back(entry.at("title"));
  return result;
}

class Opening : public CliTest {
 protected:
  // The path of a document that exists.
  std::string doc(const std::string& name) {
    const fs::path path = documents.path() / name;
    if (!fs::exists(path)) writeText(path, name);
    return path.string();
  }

  TemporaryDirectory documents;
  void SetUp() override {
    environment["PELGRIN_OPENER"] = stub.program().string();
    add("a", doc("a.txt"));
    add("b", "https://example.org/b");
    add("c", doc("c d.txt"));
  }

  TemporaryDirectory openerDirectory;
  StubOpener stub{openerDirectory.path()};
};

TEST_F(Opening, ByNumberOrTitleTheOpenerGetsTheCommandAndTheEntryBecomesNewest) {
  EXPECT_EQ(succeed({"open", "3"}).out, "opened \"a\"\n");
  EXPECT_EQ(titles(listJson()), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(
      json::parse(succeed({"--json", "open", "b"}).out),
      (json{
          {"ok", true}, {"title", "b"}, {"command", "https://example.org/b"}, {"recorded", true}}));
  EXPECT_EQ(titles(listJson()), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(succeed({"-q", "open", "c"}).out, "");
  EXPECT_EQ(stub.arguments(3),
            (std::vector<std::string>{doc("a.txt"), "https://example.org/b", doc("c d.txt")}));

  // A title of digits is found by its title when list numbers no entry so, and always with
  // --title.
  add("7", doc("seven.txt"));
  succeed({"open", "7"});
  EXPECT_EQ(stub.arguments(4).back(), doc("seven.txt"));
  add("2", doc("two.txt"));
  EXPECT_EQ(succeed({"open", "2"}).out, "opened \"7\"\n");
  EXPECT_EQ(succeed({"open", "--title", "2"}).out, "opened \"2\"\n");
  EXPECT_EQ(stub.arguments(6).back(), doc("two.txt"));
}

TEST_F(Opening, ShowAndForgetNameEntriesTheSameWay) {
  EXPECT_EQ(json::parse(succeed({"--json", "show", "2"}).out).at("Title"), "b");
  EXPECT_EQ(json::parse(succeed({"--json", "show", "c"}).out).at("userCommand"), doc("c d.txt"));
  EXPECT_EQ(json::parse(succeed({"--json", "show", ".component:Pelgrin/0"}).out).at("Title"), "a");
  // A URL is shown as the component binds it: position 65536 is position 0 to it.
  EXPECT_EQ(json::parse(succeed({"--json", "show", ".component:Pelgrin/65536"}).out).at("Title"),
            "a");
  EXPECT_EQ(succeed({"forget", "3"}).out, "forgot \"a\"\n");
  EXPECT_EQ(succeed({"forget", "c"}).out, "forgot \"c\"\n");
  EXPECT_EQ(titles(listJson()), std::vector<std::string>{"b"});
}

TEST_F(Opening, AnEntryTheListDoesNotHoldIsAnErrorThatChangesNothing) {
  const std::string before = readText(listFile());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"open", "7"}, "no entry numbered 7 (list numbers them 1 to 3)"},
      {{"open", "0"}, "no entry numbered 0 (list numbers them 1 to 3)"},
      {{"open", "nope"}, "no entry titled \"nope\""},
      {{"open", "--title", "1"}, "no entry titled \"1\""},
      {{"open", "99999999999999999999"},
       "no entry numbered 99999999999999999999 (list numbers them 1 to 3)"},
      {{"show", "4"}, "no entry numbered 4 (list numbers them 1 to 3)"},
      {{"show", "nope"}, "no entry titled \"nope\""},
      {{"show", ".component:Pelgrin/99"}, "no entry is bound to .component:Pelgrin/99"},
      {{"show", ".component:Pelgrin/-1"}, "no entry is bound to .component:Pelgrin/-1"},
      {{"show", "https://example.org/b"}, "no entry titled \"https://example.org/b\""},
      {{"forget", "4"}, "no entry numbered 4 (list numbers them 1 to 3)"},
      {{"forget", "nope"}, "no entry titled \"nope\""},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome result = pelgrin(arguments);
    EXPECT_EQ(result.status, 1) << arguments[1];
    EXPECT_EQ(result.err, "pelgrin: " + message + "\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(readText(listFile()), before);
  EXPECT_TRUE(stub.arguments(0).empty());
}

// A local file that is gone is marked, refused by open with the reason, and forgotten with
// forget --missing; web addresses and files that are there are left alone.
TEST_F(Opening, AGoneFileIsMarkedRefusedAndForgottenWithMissing) {
  add("gone", "file://" + fs::path(doc("gone.txt")).string());
  add("gone too", doc("gone too.txt"));
  fs::remove(doc("gone.txt"));
  fs::remove(doc("gone too.txt"));
  std::vector<bool> missing;
  for (const json& entry : listJson()) missing.push_back(entry.at("missing"));
  EXPECT_EQ(missing, (std::vector<bool>{true, true, false, false, false}));

  const Outcome refused = pelgrin({"open", "gone"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "pelgrin: cannot open \"gone\": its file was moved or deleted (pelgrin forget "
            "--missing forgets every such document)\n");
  EXPECT_TRUE(stub.arguments(0).empty());

  EXPECT_EQ(succeed({"forget", "--missing"}).out, "forgot 2 missing documents\n");
  EXPECT_EQ(titles(listJson()), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(json::parse(succeed({"--json", "forget", "--missing"}).out),
            (json{{"ok", true}, {"removed", 0}}));
}

TEST_F(Opening, AnOpenerThatCannotBeStartedIsNamedAndNothingIsRecorded) {
  const std::string before = readText(listFile());
  writeText(openerDirectory.path() / "not-a-program", "text");
  const std::vector<std::pair<std::string, std::string>> cases{
      {(openerDirectory.path() / "missing").string(), "No such file or directory"},
      {(openerDirectory.path() / "not-a-program").string(), "Permission denied"},
  };
  for (const auto& [opener, reason] : cases) {
    environment["PELGRIN_OPENER"] = opener;
    const Outcome result = pelgrin({"open", "a"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pelgrin: cannot start " + opener + ": " + reason + "\n");
  }
  EXPECT_EQ(readText(listFile()), before);
}

// An opener that fails at once (xdg-open without a handler for the type) is a failure: status 1,
// its own words, --json says so, and the entry stays where it was.
TEST_F(Opening, AnOpenerThatFailsAtOnceIsAFailureAndNothingIsRecorded) {
  const std::string before = readText(listFile());
  const fs::path opener = openerDirectory.path() / "failing-opener";
  writeText(opener,
            "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
            "exit 3\n");
  fs::permissions(opener, fs::perms::owner_all);
  environment["PELGRIN_OPENER"] = opener.string();
  const Outcome result = pelgrin({"open", "a"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "pelgrin: " + opener.string() +
                            " exited with status 3: xdg-open: no method available for opening '" +
                            doc("a.txt") + "'\n");
  const Outcome inJson = pelgrin({"--json", "open", "a"});
  EXPECT_EQ(inJson.status, 1);
  EXPECT_EQ(json::parse(inJson.err).at("error").at("kind"), "openerFailed");
  EXPECT_EQ(readText(listFile()), before);
}

// The opened application holds nothing of pelgrin's: whoever reads pelgrin's output sees its end
// when pelgrin ends, not when the application does.
TEST_F(Opening, TheCallersPipesCloseAsSoonAsPelgrinExits) {
  const pelgrin::testing::InspectingOpener inspector(openerDirectory.path(), /*lingerSeconds=*/60);
  environment["PELGRIN_OPENER"] = inspector.program();
  for (const auto& [name, value] : inspector.environment()) environment[name] = value;
  EXPECT_EQ(succeed({"open", "a"}).out, "opened \"a\"\n");
  const pelgrin::testing::Inspection seen = inspector.inspection();
  ASSERT_NE(seen.pid, 0) << "the opener wrote no report";
  EXPECT_EQ(::kill(seen.pid, 0), 0) << "the application still runs, and pelgrin's pipes are closed";
  ::kill(seen.pid, SIGKILL);
  std::map<int, std::string> ownStreams = seen.descriptors;
  EXPECT_TRUE(ownStreams[2].starts_with("pipe:")) << ownStreams[2];
  ownStreams.erase(2);
  EXPECT_EQ(ownStreams, (std::map<int, std::string>{{0, "/dev/null"}, {1, "/dev/null"}}));
  // pelgrin itself was started with SIGPIPE ignored, as run() ignores it.
  EXPECT_EQ(seen.ignoredSignals, std::set<int>{});
  EXPECT_EQ(seen.blockedSignals, std::set<int>{});
  EXPECT_TRUE(seen.leadsSession);
}

// An application the opener starts writes 20 KB to its standard error after pelgrin is gone:
// every write succeeds.
TEST_F(Opening, WhatTheOpenerStartsWritesItsErrorsFreely) {
  const fs::path opener = openerDirectory.path() / "launching-opener";
  const fs::path status = openerDirectory.path() / "status";
  writeText(opener, "#!/bin/sh\n(sleep 1; head -c 20000 /dev/zero | tr '\\0' x >&2; echo $? >" +
                        status.string() + ".part; mv " + status.string() + ".part " +
                        status.string() + ") &\nexit 0\n");
  fs::permissions(opener, fs::perms::owner_all);
  environment["PELGRIN_OPENER"] = opener.string();
  EXPECT_EQ(succeed({"open", "a"}).out, "opened \"a\"\n");
  for (int i = 0; i < 500 && !fs::exists(status); ++i) ::usleep(20'000);
  EXPECT_EQ(readText(status), "0\n");
}

// A command from the list that no program can be given whole is refused, as an option is.
TEST_F(Opening, ACommandWithANulIsRefused) {
  writeText(listFile(), "[RecentDocuments]\nnul=file:///a\\x00b\n");
  const Outcome result = pelgrin({"open", "nul"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "pelgrin: cannot start " + stub.program().string() +
                            ": the command \"file:///a\" is followed by a NUL character, which "
                            "no program can be given\n");
  EXPECT_TRUE(stub.arguments(0).empty());
}

// Once the opener has started the document is open: a record that then fails is said beside
// it, and the command succeeds, so that a script does not open the document twice.
TEST_F(Opening, ARecordThatFailsAfterTheOpenerStartedIsToldNotFailed) {
  const std::string before = readText(listFile());
  const auto limited = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--dir", directory.path().string()});
    // Too small for the list file, large enough for the stub's log of two opens.
    return run(Invocation{.arguments = arguments, .environment = environment, .fileSizeLimit = 80});
  };
  const Outcome text = limited({"open", "a"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "opened \"a\"\n");
  EXPECT_TRUE(text.err.starts_with("pelgrin: opened \"a\" but could not record it: cannot write " +
                                   listFile().string() + ": "))
      << text.err;
  const Outcome structured = limited({"--json", "open", "a"});
  EXPECT_EQ(structured.status, 0);
  EXPECT_EQ(structured.err, "");
  const json reply = json::parse(structured.out);
  EXPECT_EQ(reply.at("ok"), true);
  EXPECT_EQ(reply.at("recorded"), false);
  EXPECT_EQ(reply.at("recordError").at("kind"), "writeFailed");
  EXPECT_EQ(reply.at("recordError").at("path"), listFile().string());
  EXPECT_EQ(stub.arguments(2), (std::vector<std::string>{doc("a.txt"), doc("a.txt")}));
  EXPECT_EQ(readText(listFile()), before);
}

}  // namespace
}  // namespace pelgrin::cli::testing
