// Private places: which paths and applications a settings file keeps out, and what a settings
// file that cannot be used gives instead.
#include <pelgrin/private_places.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

// HOME and XDG_DATA_HOME as the test sets them, put back afterwards.
class PrivatePlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/data/u", 1);
  }
  void TearDown() override {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  PrivatePlaces load(const std::string& text) {
    writeText(settings, text);
    problems.clear();
    return PrivatePlaces::load(settings, problems);
  }

  testing::TemporaryDirectory directory;
  fs::path settings = directory.path() / "pelgrin.conf";
  std::vector<std::string> problems;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PrivatePlacesTest, PatternsKeepOutFilesFoldersAndNames) {
  const PrivatePlaces places = load(
      "# mine\n"
      "[Other]\n"
      "exclude=/elsewhere\n"
      "[Privacy]\n"
      "exclude=~/Private/;*.kdbx;/media/*/Photos\n"
      "exclude = secret\\;s ; notes [0-9].txt\n"
      "exclude-defaults=false\n");
  EXPECT_EQ(problems, std::vector<std::string>{});
  const struct {
    const char* path;
    bool isPrivate;
  } cases[] = {
      {"/home/u/Private", true},
      {"/home/u/Private/deep/down/a.txt", true},
      {"/home/u/Privateer/a.txt", false},
      {"/home/u/db.kdbx", true},
      {"/home/u/old.kdbx/inside.txt", true},
      {"/media/usb/Photos/1.jpg", true},
      {"/media/usb/more/Photos/1.jpg", false},  // '*' never crosses a '/'
      {"/home/u/secret;s", true},
      {"/home/u/notes 5.txt", true},
      {"/home/u/notes 55.txt", false},
      {"/home/u/a/../Private/b.txt", true},
      {"/elsewhere/a.txt", false},  // another group's key
      {"/tmp/a.txt", false},        // the defaults are off
      {"/home/u/.hidden", false},
      {"relative/db.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(places.matchPath(c.path).has_value(), c.isPrivate) << c.path;
  }
  EXPECT_EQ(places.matchPath("/home/u/Private/a.txt")->reason,
            "\"~/Private/\" (pelgrin.conf, line 5)");
  EXPECT_TRUE(places.matchCommand("file:///home/u/Private/a%20b.txt"));
  EXPECT_FALSE(places.matchCommand("https://example.org/Private/a.txt"));

  // A home folder is taken as it is, whatever it holds.
  ::setenv("HOME", "/home/[u]*/", 1);
  const PrivatePlaces odd = load("[Privacy]\nexclude=~//Private\n");
  EXPECT_TRUE(odd.matchPath("/home/[u]*/Private/a.txt"));
  EXPECT_FALSE(odd.matchPath("/home/u/Private/a.txt"));
}

TEST_F(PrivatePlacesTest, TheDefaultsKeepOutHiddenTemporaryAndTrashedFiles) {
  const PrivatePlaces defaults;
  for (const char* path : {"/tmp/a.txt", "/var/tmp/a", "/dev/shm/a", "/home/u/.cache/a.txt",
                           "/home/u/docs/.draft.txt", "/data/u/Trash/files/a.txt"}) {
    EXPECT_TRUE(defaults.matchPath(path)) << path;
  }
  for (const char* path : {"/home/u/docs/a.txt", "/tmpfiles/a.txt", "/data/u/Trashcan/a"}) {
    EXPECT_FALSE(defaults.matchPath(path)) << path;
  }
  EXPECT_EQ(defaults.matchPath("/tmp/a")->reason, "\"/tmp\" (a default)");
  // A file that sets patterns keeps the defaults unless it turns them off.
  EXPECT_TRUE(load("[Privacy]\nexclude=/x\n").matchPath("/tmp/a"));
  EXPECT_FALSE(load("[Privacy]\nexclude-defaults=false\n").matchPath("/home/u/.a"));
  EXPECT_TRUE(PrivatePlaces::load(directory.path() / "missing.conf", problems).matchPath("/tmp/a"));
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(PrivatePlacesTest, ExcludedApplicationsKeepOutWhatTheyOpened) {
  const PrivatePlaces places = load("[Privacy]\nexclude-applications=Viewer;org.example.Vault\n");
  const auto item = [](std::vector<std::string> applications) {
    return DesktopRecentItem{Document{"a.txt", "file:///home/u/a.txt"}, 0, applications};
  };
  EXPECT_TRUE(places.matchItem(item({"editor", "viewer"})));
  EXPECT_TRUE(places.matchItem(item({"org.example.vault"})));
  EXPECT_FALSE(places.matchItem(item({"editor", "viewer2"})));
  EXPECT_FALSE(places.matchItem(item({})));
  EXPECT_TRUE(places.matchItem(DesktopRecentItem{Document{"a", "file:///tmp/a"}, 0, {}}));
}

// What cannot be used is told once, and the defaults apply: the file's patterns do not.
TEST_F(PrivatePlacesTest, ASettingsFileThatCannotBeUsedGivesTheDefaults) {
  const auto expectDefaults = [&](const PrivatePlaces& places, const std::string& what) {
    EXPECT_EQ(problems.size(), 1u) << what;
    if (!problems.empty()) {
      EXPECT_NE(problems[0].find("only the default private places apply"), std::string::npos)
          << problems[0];
    }
    EXPECT_TRUE(places.matchPath("/tmp/a")) << what;
    EXPECT_FALSE(places.matchPath("/home/u/Private/a")) << what;
  };
  for (const std::string& text : {
           std::string("[Privacy]\nexclude=~/Private\njust some words\n"),
           std::string("[Privacy\nexclude=~/Private\n"),
           std::string("[Privacy]\nexclude=~/Private\nexclude-defaults=maybe\n"),
           std::string("[Privacy]\nexclude=~/Private\n\0\n", 30),
           "[Privacy]\nexclude=~/Private\n#" + std::string(300 * 1024, 'x') + "\n",
       }) {
    expectDefaults(load(text), text.substr(0, 40));
  }

  const fs::path fifo = directory.path() / "fifo.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  problems.clear();
  expectDefaults(PrivatePlaces::load(fifo, problems), "a named pipe, never waited for");
  problems.clear();
  expectDefaults(PrivatePlaces::load(directory.path(), problems), "a folder");
  if (::geteuid() != 0) {
    load("[Privacy]\nexclude=~/Private\n");
    ::chmod(settings.c_str(), 0);
    problems.clear();
    expectDefaults(PrivatePlaces::load(settings, problems), "unreadable");
  }
}

TEST_F(PrivatePlacesTest, APatternThatCanNeverMatchIsNamedWithItsLineAndLeftOut) {
  const PrivatePlaces places = load(
      "[Privacy]\n"
      "exclude=[;~/Private;a\\\\\n"
      "exclude=Documents/old;~bob/x;[[:alpha:]]x;[]]\n");
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                settings.string() + ":2: the pattern \"[\" can never match (its '[' is never "
                                    "closed); it is left out",
                settings.string() + ":2: the pattern \"a\\\" can never match (it ends in a lone "
                                    "backslash); it is left out",
                settings.string() + ":3: the pattern \"Documents/old\" can never match (a pattern "
                                    "with a '/' must begin with '/' or '~/'); it is left out",
                settings.string() + ":3: the pattern \"~bob/x\" can never match (only '~' alone "
                                    "stands for a home folder, not '~name'); it is left out",
            }));
  EXPECT_TRUE(places.matchPath("/home/u/Private/a"));
  EXPECT_TRUE(places.matchPath("/home/u/ax")) << "a class closes at its own ':]'";
  EXPECT_TRUE(places.matchPath("/home/u/]")) << "a ']' first belongs to the set";
  EXPECT_TRUE(places.matchPath("/tmp/a"));
}

TEST(IsUnder, ComparesWholeNamesOfAbsolutePaths) {
  const struct {
    const char* path;
    const char* folder;
    bool under;
  } cases[] = {
      {"/home/u/a/b.txt", "/home/u/a", true},
      {"/home/u/a/b.txt", "/home/u/a/", true},
      {"/home/u/a", "/home/u/a", true},
      {"/home/u/ab/c.txt", "/home/u/a", false},
      {"/home/u/a/../b/c.txt", "/home/u/a", false},
      {"/home/u/b/c.txt", "/home/u/a/../b", true},
      {"/home/u/a/b.txt", "/", true},
      {"/home/u/a/b.txt", "home/u", false},
      {"/home/u", "/home/u/a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isUnder(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace pelgrin
