// pelgrin search: the entries every term finds, numbered as list numbers them (so that open takes
// the number shown), in list's forms, and a search without terms refused as a usage error.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

class Search : public CliTest {
 protected:
  void SetUp() override {
    add("Résumé", "/home/u/jobs/resume.odt");
    add("Notes", "/home/u/jobs/notes.txt");
    add("Budget", "https://example.org/budget");
  }
};

TEST_F(Search, NumbersWhatItFindsAsListDoes) {
  EXPECT_EQ(succeed({"search", "JOBS"}).out,
            "#  TITLE                COMMAND                  TYPE\n"
            "2  Notes  (not found)   /home/u/jobs/notes.txt   text/plain\n"
            "3  Résumé  (not found)  /home/u/jobs/resume.odt  "
            "application/vnd.oasis.opendocument.text\n");
  const json found = json::parse(succeed({"--json", "search", "resume", "odt"}).out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("rank"), 3);
  EXPECT_EQ(found[0].at("title"), "Résumé");
  EXPECT_EQ(succeed({"search", "--plain", "budget"}).out, "Budget\thttps://example.org/budget\n");
  EXPECT_EQ(succeed({"search", "nothing"}).out, "nothing matches\n");
  EXPECT_EQ(succeed({"--json", "search", "nothing"}).out, "[]\n");
}

TEST_F(Search, WantsATerm) {
  EXPECT_EQ(pelgrin({"search"}).status, 2);
}

}  // namespace
}  // namespace pelgrin::cli::testing
