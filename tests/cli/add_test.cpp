// Recording what people mean: a file named alone is recorded under its name with its file://
// URI, a relative path of an existing file as an absolute one, and a title that stood for
// another document says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

class Adding : public CliTest {
 protected:
  void SetUp() override {
    workingDirectory = files.path();
    fs::create_directory(files.path() / "sub");
    writeText(files.path() / "sub" / "My Notes #1.txt", "notes");
  }
  json newest() const { return listJson().at(0); }

  TemporaryDirectory files;
};

TEST_F(Adding, AFileAloneIsTitledByItsNameAndOpenedByItsUri) {
  EXPECT_EQ(succeed({"add", "sub/./My Notes #1.txt"}).out, "recorded \"My Notes #1.txt\"\n");
  EXPECT_EQ(newest().at("title"), "My Notes #1.txt");
  EXPECT_EQ(newest().at("command"),
            "file://" + files.path().string() + "/sub/My%20Notes%20%231.txt");

  const Outcome missing = pelgrin({"add", "sub/missing.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pelgrin: cannot use " + (files.path() / "sub/missing.txt").string() +
                             ": No such file or directory\n");
  EXPECT_EQ(listJson().size(), 1u);
}

TEST_F(Adding, ARelativePathOfAnExistingFileBecomesAbsolute) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"./sub/My Notes #1.txt", (files.path() / "sub/My Notes #1.txt").string()},
      {"sub/missing.txt", "sub/missing.txt"},
      {"/elsewhere/x.txt", "/elsewhere/x.txt"},
      {"https://example.org/sub", "https://example.org/sub"},
  };
  for (const auto& [command, stored] : cases) {
    succeed({"add", "title", command});
    EXPECT_EQ(newest().at("command"), stored) << command;
  }
}

TEST_F(Adding, ATitleThatStoodForAnotherDocumentSaysSo) {
  succeed({"add", "README.md", "file:///a/README.md"});
  const Outcome replaced = succeed({"add", "README.md", "file:///b/README.md"});
  EXPECT_EQ(replaced.err, "pelgrin: replaced \"README.md\" (was file:///a/README.md)\n");
  EXPECT_EQ(succeed({"-q", "add", "README.md", "file:///c/README.md"}).err,
            "pelgrin: replaced \"README.md\" (was file:///b/README.md)\n");
  EXPECT_EQ(succeed({"add", "README.md", "file:///c/README.md"}).err, "") << "the same document";

  const Outcome asJson = succeed({"--json", "add", "README.md", "file:///d/README.md"});
  EXPECT_EQ(asJson.err, "");
  EXPECT_EQ(json::parse(asJson.out).at("replaced"),
            (json{{{"title", "README.md"}, {"was", "file:///c/README.md"}}}));
}

}  // namespace
}  // namespace pelgrin::cli::testing
