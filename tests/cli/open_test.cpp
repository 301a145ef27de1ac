// Opening documents, and naming entries the way list shows them: by position or by title, in
// open, show and forget. An entry the list does not hold, or an opener that cannot be started,
// fails with a message that says which, and changes nothing.
#include <gtest/gtest.h>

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
  void SetUp() override {
    environment["PELGRIN_OPENER"] = stub.program().string();
    add("a", "/docs/a.txt");
    add("b", "https://example.org/b");
    add("c", "/docs/c d.txt");
  }

  TemporaryDirectory openerDirectory;
  StubOpener stub{openerDirectory.path()};
};

TEST_F(Opening, ByPositionOrTitleTheOpenerGetsTheCommandAndTheEntryBecomesNewest) {
  EXPECT_EQ(succeed({"open", "0"}).out, "opened \"a\"\n");
  EXPECT_EQ(titles(listJson()), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(json::parse(succeed({"--json", "open", "b"}).out),
            (json{{"ok", true}, {"title", "b"}, {"command", "https://example.org/b"}}));
  EXPECT_EQ(titles(listJson()), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(succeed({"-q", "open", "c"}).out, "");
  EXPECT_EQ(stub.arguments(3),
            (std::vector<std::string>{"/docs/a.txt", "https://example.org/b", "/docs/c d.txt"}));

  // A title of digits is found by its title when no entry stands at that position.
  add("7", "/docs/seven.txt");
  succeed({"open", "7"});
  EXPECT_EQ(stub.arguments(4).back(), "/docs/seven.txt");
}

TEST_F(Opening, ShowAndForgetNameEntriesTheSameWay) {
  EXPECT_EQ(json::parse(succeed({"--json", "show", "1"}).out).at("Title"), "b");
  EXPECT_EQ(json::parse(succeed({"--json", "show", "c"}).out).at("userCommand"), "/docs/c d.txt");
  EXPECT_EQ(json::parse(succeed({"--json", "show", ".component:Pelgrin/0"}).out).at("Title"), "a");
  EXPECT_EQ(succeed({"forget", "0"}).out, "forgot \"a\"\n");
  EXPECT_EQ(succeed({"forget", "c"}).out, "forgot \"c\"\n");
  EXPECT_EQ(titles(listJson()), std::vector<std::string>{"b"});
}

TEST_F(Opening, AnEntryTheListDoesNotHoldIsAnErrorThatChangesNothing) {
  const std::string before = readText(listFile());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"open", "7"}, "no entry at position 7"},
      {{"open", "nope"}, "no entry titled \"nope\""},
      {{"open", "99999999999999999999"}, "no entry at position 99999999999999999999"},
      {{"show", "3"}, "no entry at position 3"},
      {{"show", "nope"}, "no entry titled \"nope\""},
      {{"show", ".component:Pelgrin/99"}, "no entry at position 99"},
      {{"show", "https://example.org/b"}, "no entry titled \"https://example.org/b\""},
      {{"forget", "3"}, "no entry at position 3"},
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

}  // namespace
}  // namespace pelgrin::cli::testing
