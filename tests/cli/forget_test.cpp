// Forgetting documents, which the program does on the list file itself: one title, every
// title, and the rest of the file left alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// A comment line and sections before and after [RecentDocuments], so each test can show that only
// that section's entries change.
constexpr const char* sharedFile =
    "; written by hand\n"
    "[Other]\n"
    "a=keep me\n"
    "[RecentDocuments]\n"
    "first=/1.txt\n"
    "second=/2.txt\n"
    "third=/3.txt\n"
    "[Later]\n"
    "b=keep me too\n";

class Forgetting : public CliTest {
 protected:
  // Every test begins from this file's exact text.
  void SetUp() override { writeText(listFile(), sharedFile); }
};

TEST_F(Forgetting, RemovesOnlyThatTitle) {
  // --json forget reports success and the title it removed.
  EXPECT_EQ(json::parse(succeed({"--json", "forget", "second"}).out),
            (json{{"ok", true}, {"title", "second"}}));
  EXPECT_EQ(readText(listFile()),
            "; written by hand\n[Other]\na=keep me\n[RecentDocuments]\nfirst=/1.txt\n"
            "third=/3.txt\n[Later]\nb=keep me too\n");
}

TEST_F(Forgetting, FindsATitleThatNeedsEscaping) {
  // A title holding '=' and a newline must be found again for forget. The three entries from
  // sharedFile remain afterwards.
  add("a=b\nc", "/x");
  succeed({"forget", "a=b\nc"});
  EXPECT_EQ(listJson().size(), 3u);
}

TEST_F(Forgetting, AnUnknownTitleFailsAndChangesNothing) {
  const Outcome result = pelgrin({"forget", "fourth"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "pelgrin: no entry titled \"fourth\"\n");
  EXPECT_EQ(result.out, "");
  // The file stays byte for byte as written.
  EXPECT_EQ(readText(listFile()), sharedFile);
}

TEST_F(Forgetting, ClearRemovesEveryDocumentAndNothingElse) {
  EXPECT_EQ(json::parse(succeed({"--json", "clear", "--yes"}).out),
            (json{{"ok", true}, {"removed", 3}}));
  EXPECT_EQ(listJson(), json::array());
  const std::string text = readText(listFile());
  EXPECT_NE(text.find("; written by hand\n[Other]\na=keep me\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Later]\nb=keep me too\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("/1.txt"), std::string::npos) << text;

  // A clear of an empty list still succeeds and reports 0 documents.
  EXPECT_EQ(succeed({"clear"}).out, "forgot 0 documents\n");
}

TEST_F(Forgetting, ClearWritesNoFileWhereThereIsNone) {
  // With no list file, clear succeeds without creating one.
  std::filesystem::remove(listFile());
  succeed({"clear"});
  EXPECT_FALSE(std::filesystem::exists(listFile()));
}

}  // namespace
}  // namespace pelgrin::cli::testing
