// Private places on the command line: what a person records by hand is recorded with a note,
// and what is listed already can be forgotten by folder or by the settings.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

class PrivatePlacesCli : public CliTest {
 protected:
  void SetUp() override { environment["XDG_CONFIG_HOME"] = config.string(); }
  void settings(const std::string& text) const {
    fs::create_directories(config / "pelgrin");
    writeText(config / "pelgrin" / "pelgrin.conf", text);
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> titles;
    for (const json& row : listJson()) titles.push_back(row["title"]);
    return titles;
  }

  fs::path config = directory.path() / "config";
  TemporaryDirectory documents;
};

TEST_F(PrivatePlacesCli, WhatAPersonAddsByHandIsRecordedWithANote) {
  settings("[Privacy]\nexclude-defaults=false\nexclude=" + (documents.path() / "secret").string() +
           "\n");
  fs::create_directories(documents.path() / "secret");
  writeText(documents.path() / "secret" / "plan.txt", "");
  writeText(documents.path() / "open.txt", "");

  const Outcome added = succeed({"add", (documents.path() / "secret" / "plan.txt").string(),
                                 (documents.path() / "open.txt").string()});
  EXPECT_EQ(added.err, "pelgrin: note: \"plan.txt\" is in a private place, \"" +
                           (documents.path() / "secret").string() +
                           "\" (pelgrin.conf, line 3); recorded all the same, as you asked\n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"open.txt", "plan.txt"}));
}

TEST_F(PrivatePlacesCli, ForgetsWhatIsUnderAFolderOrInAPrivatePlace) {
  for (const auto& [title, command] : std::vector<std::pair<std::string, std::string>>{
           {"a", "file:///home/u/Private/a.txt"},
           {"b", "/home/u/Private/deeper/b.txt"},
           {"c", "file:///home/u/Privateer/c.txt"},
           {"d", "https://example.org/home/u/Private/d"},
           {"e", "/home/u/docs/e.kdbx"},
       }) {
    add(title, command);
  }
  EXPECT_EQ(json::parse(succeed({"--json", "forget", "--under", "/home/u/Private/"}).out),
            (json{{"ok", true}, {"removed", 2}}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"e", "d", "c"}));
  EXPECT_EQ(succeed({"forget", "--under", "/home/u/Private"}).out,
            "no document is under /home/u/Private\n");

  // A pattern that cannot match is told with its line; the others apply.
  settings("[Privacy]\nexclude=[;*.kdbx\nexclude-defaults=false\n");
  const Outcome forgotten = succeed({"forget", "--excluded"});
  EXPECT_EQ(forgotten.out, "forgot \"e\"\n");
  EXPECT_NE(forgotten.err.find("pelgrin.conf:2: the pattern \"[\" can never match"),
            std::string::npos)
      << forgotten.err;
  EXPECT_EQ(titles(), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(succeed({"forget", "--excluded"}).out, "no document is in a private place\n");
}

}  // namespace
}  // namespace pelgrin::cli::testing
