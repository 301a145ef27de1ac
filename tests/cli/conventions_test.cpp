// The habits of command lines that pelgrin keeps: --version, -q, errors as JSON with --json, one
// shape of "ContentType", lines for pickers, and a clear that asks first on a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class Conventions : public CliTest {};

TEST_F(Conventions, VersionGivesTheProgramsAndTheComponents) {
  const Outcome result = succeed({"--version"});
  EXPECT_TRUE(std::regex_match(
      result.out, std::regex("pelgrin [0-9]+\\.[0-9]+\\.[0-9]+\ncomponent [0-9]+[a-z], build "
                             "[0-9]+ of [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [0-9:]{8}\n")))
      << result.out;
  const json asJson = json::parse(succeed({"--json", "--version"}).out);
  EXPECT_EQ(result.out.substr(8, result.out.find('\n') - 8), asJson.at("program"));
  EXPECT_EQ(asJson.at("component"), json::parse(succeed({"--json", "version"}).out));
}

TEST_F(Conventions, QuietSilencesConfirmationsOnly) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-q", "add", "a", "/a.txt"},
                                             {"--quiet", "add", "b", "/b.txt"},
                                             {"--json", "-q", "forget", "a"},
                                             {"clear", "--quiet"}}) {
    const Outcome result = succeed(arguments);
    EXPECT_EQ(result.out + result.err, "") << arguments[1];
  }
  add("c", "/c.txt");
  EXPECT_NE(succeed({"-q", "list"}).out, "");
}

TEST_F(Conventions, WithJsonAnErrorIsOneJsonObjectOnStandardError) {
  const std::vector<std::pair<std::vector<std::string>, json>> cases{
      {{"--json", "open", "3"},
       {{"kind", "noSuchEntry"},
        {"message", "no entry at position 3"},
        {"path", listFile().string()}}},
      {{"show", "nope", "--json"},
       {{"kind", "noSuchEntry"},
        {"message", "no entry titled \"nope\""},
        {"path", listFile().string()}}},
      {{"--json", "lsit"},
       {{"kind", "usage"},
        {"message", "unknown command \"lsit\"; did you mean \"list\"? (see 'pelgrin --help')"}}},
  };
  for (const auto& [arguments, error] : cases) {
    const Outcome result = pelgrin(arguments);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(json::parse(result.err), (json{{"error", error}}));
  }
}

TEST_F(Conventions, ContentTypeHasOneShapeInListAndShow) {
  add("Report", "/home/u/report.pdf");
  add("Site", "https://example.org/");
  for (const json& entry : listJson()) {
    const json shown = json::parse(succeed({"--json", "show", entry.at("url")}).out);
    EXPECT_TRUE(entry.at("contentType").is_string());
    EXPECT_EQ(shown.at("ContentType"), entry.at("contentType"));
  }
}

TEST_F(Conventions, PlainListsAreTitleTabCommandNewestFirst) {
  add("old", "/old.txt");
  add("two\tfields\nand lines", "/odd name.txt");
  EXPECT_EQ(succeed({"list", "--plain"}).out,
            "two\\tfields\\nand lines\t/odd name.txt\nold\t/old.txt\n");
  EXPECT_EQ(succeed({"list", "-0"}).out, "two\tfields\nand lines\t/odd name.txt\0old\t/old.txt\0"s);
  succeed({"clear"});
  EXPECT_EQ(succeed({"list", "--plain"}).out, "");
}

TEST_F(Conventions, ClearAsksOnATerminal) {
  const auto clear = [&](std::vector<std::string> options, std::string answer) {
    add("a", "/a.txt");
    std::vector<std::string> arguments{"--dir", directory.path().string(), "clear"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run(Invocation{.arguments = arguments, .input = answer, .terminalInput = true});
  };
  const std::string question = "forget every recent document? [y/N] ";

  const Outcome declined = clear({}, "n\n");
  EXPECT_EQ(declined.status, 1);
  EXPECT_EQ(declined.err, question + "pelgrin: nothing forgotten\n");
  EXPECT_EQ(listJson().size(), 1u);

  const Outcome agreed = clear({}, "y\n");
  EXPECT_EQ(agreed.status, 0);
  EXPECT_EQ(agreed.err, question);
  EXPECT_EQ(agreed.out, "forgot 1 document\n");

  const Outcome unasked = clear({"--yes"}, "");
  EXPECT_EQ(unasked.status, 0);
  EXPECT_EQ(unasked.err, "");
  EXPECT_EQ(listJson().size(), 0u);

  add("b", "/b.txt");
  EXPECT_EQ(succeed({"clear"}).err, "") << "no terminal, no question";
}

}  // namespace
}  // namespace pelgrin::cli::testing
