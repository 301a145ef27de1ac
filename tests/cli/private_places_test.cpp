// Private places on the command line: what a person records by hand is recorded with a note,
// and what is listed already can be forgotten by folder or by the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// The settings file lives under the test's own directory, and settings() can be called at any
// point in a test to replace it; later commands read the new text.
class PrivatePlacesCli : public CliTest {
 protected:
  void SetUp() override { environment["XDG_CONFIG_HOME"] = config.string(); }
  void settings(const std::string& text) const {
    fs::create_directories(config / "pelgrin");
    writeText(config / "pelgrin" / "pelgrin.conf", text);
  }
  // Titles in list's order, newest first.
  std::vector<std::string> titles() const {
    std::vector<std::string> titles;
    for (const json& row : listJson()) titles.push_back(row["title"]);
    return titles;
  }

  // Built from the base fixture's directory, which exists by then because base classes are
  // constructed before members.
  fs::path config = directory.path() / "config";
  TemporaryDirectory documents;
};

TEST_F(PrivatePlacesCli, WhatAPersonAddsByHandIsRecordedWithANote) {
  settings("[Privacy]\nexclude-defaults=false\nexclude=" + (documents.path() / "secret").string() +
           "\n");
  fs::create_directories(documents.path() / "secret");
  writeText(documents.path() / "secret" / "plan.txt", "");
  writeText(documents.path() / "open.txt", "");

  // One add with two existing paths records each under its file name, and the later argument ends
  // up newest.
  const Outcome added = succeed({"add", (documents.path() / "secret" / "plan.txt").string(),
                                 (documents.path() / "open.txt").string()});
  EXPECT_EQ(added.err, "pelgrin: note: \"plan.txt\" is in a private place, \"" +
                           (documents.path() / "secret").string() +
                           "\" (pelgrin.conf, line 3); recorded all the same, as you asked\n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"open.txt", "plan.txt"}));
}

TEST_F(PrivatePlacesCli, ForgetsWhatIsUnderAFolderOrInAPrivatePlace) {
  // a and b lie under /home/u/Private, one written as a file URI and one as a plain path; c only
  // shares a prefix of the folder's name, d has the folder inside a web address, and e is
  // elsewhere.
  for (const auto& [title, command] : std::vector<std::pair<std::string, std::string>>{
           {"a", "file:///home/u/Private/a.txt"},
           {"b", "/home/u/Private/deeper/b.txt"},
           {"c", "file:///home/u/Privateer/c.txt"},
           {"d", "https://example.org/home/u/Private/d"},
           {"e", "/home/u/docs/e.kdbx"},
       }) {
    add(title, command);
  }
  // Only a and b go, so the folder is matched by whole path components and web addresses are left
  // alone.
  EXPECT_EQ(json::parse(succeed({"--json", "forget", "--under", "/home/u/Private/"}).out),
            (json{{"ok", true}, {"removed", 2}}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"e", "d", "c"}));
  // Without the trailing slash the same folder finds nothing left, since both were forgotten
  // already.
  EXPECT_EQ(succeed({"forget", "--under", "/home/u/Private"}).out,
            "no document is under /home/u/Private\n");

  // A pattern that cannot match is told with its line; the others apply.
  settings("[Privacy]\nexclude=[;*.kdbx\nexclude-defaults=false\n");
  // exclude holds two patterns split at the semicolon; with the defaults off, only *.kdbx can
  // match, and it matches e alone.
  const Outcome forgotten = succeed({"forget", "--excluded"});
  EXPECT_EQ(forgotten.out, "forgot \"e\"\n");
  EXPECT_NE(forgotten.err.find("pelgrin.conf:2: the pattern \"[\" can never match"),
            std::string::npos)
      << forgotten.err;
  EXPECT_EQ(titles(), (std::vector<std::string>{"d", "c"}));
  // A second run finds nothing left to forget.
  EXPECT_EQ(succeed({"forget", "--excluded"}).out, "no document is in a private place\n");
}

// Every spelling of a private file gets the same answer from add's note, forget --excluded and
// forget --under (a file:// URI with a fragment among its spellings).
TEST_F(PrivatePlacesCli, EverySpellingOfAPrivateFileGetsTheSameAnswer) {
  const std::string d = documents.path().string();
  fs::create_directories(documents.path() / "secret");
  writeText(documents.path() / "secret" / "plan.txt", "");
  fs::create_directory_symlink("secret", documents.path() / "link");
  settings("[Privacy]\nexclude-defaults=false\nexclude=" + d + "/secret\n");
  // Six ways of writing one private file: with a fragment, with a query, with localhost and a
  // percent-escaped letter, with an upper-case scheme, a doubled slash and a dot segment, through
  // a .. segment, and through the link symlink to secret.
  const std::vector<std::string> spellings = {
      "file://" + d + "/secret/plan.txt#page=2",
      "file://" + d + "/secret/plan.txt?x",
      "file://localhost" + d + "/s%65cret/plan.txt",
      "FILE://" + d + "//secret/./plan.txt",
      d + "/other/../secret/plan.txt",
      d + "/link/plan.txt",
  };
  const auto addAll = [&] {
    // public lies outside secret, with the word only in its fragment, so it must survive both
    // forgets.
    add("public", "file://" + d + "/plan.txt#secret");
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      // Each spelling gets its own title, so each becomes its own entry, and each must draw the
      // private-place note.
      const Outcome added = succeed({"add", "--title", std::to_string(i), spellings[i]});
      EXPECT_NE(added.err.find("is in a private place"), std::string::npos) << spellings[i];
    }
  };
  addAll();
  EXPECT_EQ(json::parse(succeed({"--json", "forget", "--excluded"}).out),
            (json{{"ok", true}, {"removed", spellings.size()}}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"public"}));
  addAll();
  // The folder is given to --under as a file URI with localhost, a trailing slash and a fragment,
  // and it still removes the same six.
  EXPECT_EQ(
      json::parse(
          succeed({"--json", "forget", "--under", "file://localhost" + d + "/secret/#x"}).out),
      (json{{"ok", true}, {"removed", spellings.size()}}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"public"}));
}

// A file that cannot be used at all: import refuses, naming it; what a person adds is recorded,
// with its note by the defaults. A typo is named with what was meant.
TEST_F(PrivatePlacesCli, ASettingsFileThatCannotBeUsedStopsImportButNotAdd) {
  const fs::path file = config / "pelgrin" / "pelgrin.conf";
  settings("[Privacy]\nexclude-defaults=false\nexlude=~/Private\n");
  writeText(documents.path() / "open.txt", "");
  const Outcome typo = succeed({"add", (documents.path() / "open.txt").string()});
  EXPECT_EQ(typo.err, "pelgrin: " + file.string() +
                          ":3: unknown key \"exlude\" in [Privacy]; did you mean \"exclude\"?\n");

  fs::remove(file);
  // The settings file becomes a symlink to a device, which is not a regular file.
  fs::create_symlink("/dev/zero", file);
  // Checked only in builds that include import.
  if (PELGRIN_IMPORT_BUILT) {
    const fs::path recent = documents.path() / "recently-used.xbel";
    writeText(recent, "<xbel version=\"1.0\"></xbel>\n");
    const Outcome imported = pelgrin({"import", "--from", recent.string()});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, "pelgrin: cannot read " + file.string() +
                                ": not a regular file; automatic recording is off until it is "
                                "fixed\npelgrin: nothing imported: automatic recording is off "
                                "until the settings file is fixed\n");
  }

  // With the settings unusable the defaults apply, so a hidden file draws the note, yet add still
  // records it.
  const Outcome added = succeed({"add", "Hidden", "/home/u/.hidden.txt"});
  EXPECT_NE(
      added.err.find("\"Hidden\" is in a private place, hidden files and folders (a default)"),
      std::string::npos)
      << added.err;
  EXPECT_EQ(titles(), (std::vector<std::string>{"Hidden", "open.txt"}));
}

}  // namespace
}  // namespace pelgrin::cli::testing
