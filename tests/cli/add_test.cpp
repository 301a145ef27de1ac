// Recording what people mean: a file named alone is recorded under its name with its file://
// URI, a relative path of an existing file as an absolute one, and a title that stood for
// another document says so; what open could never use is refused; the bytes that recorded a
// title name it again.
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

// add FILE|URL... records each, the last named the newest; two files of one name stay apart;
// --title always takes one COMMAND under the title given; TITLE COMMAND applies when TITLE names
// no file.
TEST_F(Adding, ManyFilesAndWebAddressesOrOneCommandUnderATitle) {
  writeText(files.path() / "My Notes #1.txt", "other notes");
  const std::string uri = "file://" + files.path().string();
  EXPECT_EQ(succeed({"add", "sub/My Notes #1.txt", "https://example.org/a/report.pdf?x=1",
                     "https://example.org/", uri + "/My%20Notes%20%231.txt"})
                .out,
            "recorded \"My Notes #1.txt\"\nrecorded \"report.pdf\"\nrecorded \"example.org\"\n"
            "recorded \"My Notes #1.txt \u2014 " +
                files.path().filename().string() + "\"\n");
  EXPECT_EQ(newest().at("command"), uri + "/My%20Notes%20%231.txt");
  EXPECT_EQ(newest().at("title"), "My Notes #1.txt \u2014 " + files.path().filename().string());

  EXPECT_EQ(succeed({"add", "--title", "sub", "https://example.org/x"}).out, "recorded \"sub\"\n");
  EXPECT_EQ(succeed({"add", "Plain", "/x.txt"}).out, "recorded \"Plain\"\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"add", "sub/My Notes #1.txt", "b.txt"},
       "cannot use " + (files.path() / "b.txt").string() + ": No such file or directory"},
      {{"add", "--title", "", "/x"}, "not recorded: the title is empty"},
      {{"add", "--title", "T", "a", "b"}, "with --title, add takes one COMMAND"},
  };
  for (const auto& [arguments, message] : refused) {
    const Outcome result = pelgrin(arguments);
    EXPECT_EQ(result.status, 1) << arguments[1];
    EXPECT_EQ(result.err, "pelgrin: " + message + "\n");
  }
  EXPECT_EQ(listJson().size(), 6u);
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

// What open could never open is not recorded, with the reason, and the list stays as it was.
TEST_F(Adding, WhatOpenCouldNeverUseIsRefused) {
  succeed({"add", "kept", "/kept.txt"});
  const std::string before = readText(listFile());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"add", "", "/cmd"}, "not recorded: the title is empty"},
      {{"add", "title", ""}, "not recorded: the command is empty"},
      {{"add", "Dash", "--", "-rf"},
       "not recorded: the command \"-rf\" would be read as an option"},
  };
  for (const auto& [arguments, reason] : cases) {
    const Outcome text = pelgrin(arguments);
    EXPECT_EQ(text.status, 1) << arguments[1];
    EXPECT_EQ(text.err, "pelgrin: " + reason + "\n");
    EXPECT_EQ(text.out, "");
    std::vector<std::string> inJson{"--json"};
    inJson.insert(inJson.end(), arguments.begin(), arguments.end());
    const Outcome structured = pelgrin(inJson);
    EXPECT_EQ(json::parse(structured.err),
              (json{{"error", {{"kind", "unusableDocument"}, {"message", reason}}}}));
  }
  EXPECT_EQ(readText(listFile()), before);
}

// A file name that is not UTF-8 is stored with replacement characters; the same bytes name that
// document again in every command that takes a title.
TEST_F(Adding, TheSameBytesNameTheSameTitle) {
  const std::string name = "caf\xe9 \xff.txt";
  writeText(files.path() / name, "latin-1");
  EXPECT_EQ(succeed({"add", name}).out, "recorded \"" + name + "\"\n");
  EXPECT_EQ(newest().at("title"), "caf\uFFFD \uFFFD.txt");
  environment["PELGRIN_OPENER"] = "/bin/true";
  EXPECT_EQ(succeed({"add", name}).err, "") << "the same document replaces nothing";
  EXPECT_EQ(json::parse(succeed({"--json", "show", name}).out).at("Title"), "caf\uFFFD \uFFFD.txt");
  succeed({"open", name});
  succeed({"forget", name});
  EXPECT_EQ(listJson(), json::array());
}

}  // namespace
}  // namespace pelgrin::cli::testing
