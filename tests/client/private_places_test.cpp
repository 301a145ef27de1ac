// Private places: which paths and applications a settings file keeps out, and what a settings
// file that cannot be used gives instead.
#include <pelgrin/private_places.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

// HOME and XDG_DATA_HOME as the test sets them, put back afterwards.
class PrivatePlacesTest : public ::testing::Test {
 protected:
  // Only variables that were set are saved, so TearDown can tell a variable that was unset from
  // one that was set.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/data/u", 1);
  }
  // Both variables are unset before the saved ones are restored, so one that was unset before the
  // test is unset again afterwards.
  void TearDown() override {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Every call rewrites the same settings file and empties problems, so each load reports only its
  // own problems.
  PrivatePlaces load(const std::string& text) {
    writeText(settings, text);
    problems.clear();
    return PrivatePlaces::load(settings, problems);
  }

  // The directory must be declared before settings: members are initialized in declaration order,
  // and settings' initializer calls directory.path().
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
  EXPECT_EQ(problems, std::vector<std::string>{settings.string() + ":2: unknown group \"Other\""});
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
      {"/elsewhere/a.txt", false},  // an unknown group's key
      {"/tmp/a.txt", false},        // the defaults are off
      {"/home/u/.hidden", false},
      {"relative/db.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(places.matchPath(c.path).has_value(), c.isPrivate) << c.path;
  }
  // The reason quotes the pattern as written, the file's name without its folder, and the line the
  // pattern came from.
  EXPECT_EQ(places.matchPath("/home/u/Private/a.txt")->reason,
            "\"~/Private/\" (pelgrin.conf, line 5)");
  // matchCommand decodes a file URI before matching, so a%20b meets the pattern as "a b".
  EXPECT_TRUE(places.matchCommand("file:///home/u/Private/a%20b.txt"));
  EXPECT_FALSE(places.matchCommand("https://example.org/Private/a.txt"));

  // A home folder is taken as it is, whatever it holds.
  ::setenv("HOME", "/home/[u]*/", 1);
  const PrivatePlaces odd = load("[Privacy]\nexclude=~//Private\n");
  EXPECT_TRUE(odd.matchPath("/home/[u]*/Private/a.txt"));
  EXPECT_FALSE(odd.matchPath("/home/u/Private/a.txt"));
}

TEST_F(PrivatePlacesTest, TheDefaultsKeepOutHiddenTemporaryAndTrashedFiles) {
  // A default-constructed value holds only the defaults: /tmp, /var/tmp, /dev/shm, ~/.cache, any
  // hidden name, and the Trash under XDG_DATA_HOME.
  const PrivatePlaces defaults;
  for (const char* path : {"/tmp/a.txt", "/var/tmp/a", "/dev/shm/a", "/home/u/.cache/a.txt",
                           "/home/u/docs/.draft.txt", "/data/u/Trash/files/a.txt"}) {
    EXPECT_TRUE(defaults.matchPath(path)) << path;
  }
  // Defaults compare whole names, so /tmpfiles and Trashcan are not kept out.
  for (const char* path : {"/home/u/docs/a.txt", "/tmpfiles/a.txt", "/data/u/Trashcan/a"}) {
    EXPECT_FALSE(defaults.matchPath(path)) << path;
  }
  EXPECT_EQ(defaults.matchPath("/tmp/a")->reason, "\"/tmp\" (a default)");
  // A file that sets patterns keeps the defaults unless it turns them off.
  EXPECT_TRUE(load("[Privacy]\nexclude=/x\n").matchPath("/tmp/a"));
  EXPECT_FALSE(load("[Privacy]\nexclude-defaults=false\n").matchPath("/home/u/.a"));
  // A settings file that does not exist is not a problem; the defaults apply and nothing is
  // reported.
  EXPECT_TRUE(PrivatePlaces::load(directory.path() / "missing.conf", problems).matchPath("/tmp/a"));
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(PrivatePlacesTest, ExcludedApplicationsKeepOutWhatTheyOpened) {
  // Application names compare without regard to case ("Viewer" matches "viewer") but as whole
  // names ("viewer2" does not match).
  const PrivatePlaces places = load("[Privacy]\nexclude-applications=Viewer;org.example.Vault\n");
  const auto item = [](std::vector<std::string> applications) {
    return DesktopRecentItem{Document{"a.txt", "file:///home/u/a.txt"}, 0, applications};
  };
  EXPECT_TRUE(places.matchItem(item({"editor", "viewer"})));
  EXPECT_TRUE(places.matchItem(item({"org.example.vault"})));
  EXPECT_FALSE(places.matchItem(item({"editor", "viewer2"})));
  EXPECT_FALSE(places.matchItem(item({})));
  // An item is also judged by its URI, so a file under the default /tmp is matched even when no
  // application is named.
  EXPECT_TRUE(places.matchItem(DesktopRecentItem{Document{"a", "file:///tmp/a"}, 0, {}}));
}

// A line that cannot be used is told with its file and line and passed over; the rest applies.
TEST_F(PrivatePlacesTest, ABadLineIsToldAndPassedOverAndTheRestApplies) {
  const std::string at = settings.string() + ":";
  const struct {
    const char* text;
    std::vector<std::string> told;
    std::vector<const char*> kept;  // private under the rules in force
    std::vector<const char*> open;  // not private under them
  } cases[] = {
      {"; my private stuff\n# more\n[Privacy]\n  ; indented\nexclude=~/Private\n",
       {},
       {"/home/u/Private/a", "/tmp/a"},
       {"/home/u/a"}},
      {"[Privacy]\nexlude=~/Old\nExclude=~/Older\nexclude=~/Private\n",
       {at + "2: unknown key \"exlude\" in [Privacy]; did you mean \"exclude\"?",
        at + "3: unknown key \"Exclude\" in [Privacy]; did you mean \"exclude\"?"},
       {"/home/u/Private/a"},
       {"/home/u/Old/a", "/home/u/Older/a"}},
      {"[privacy]\nexclude=~/Old\n[Privacy]\nexclude=~/Private\n",
       {at + "1: unknown group \"privacy\"; did you mean \"Privacy\"?"},
       {"/home/u/Private/a"},
       {"/home/u/Old/a"}},
      {"[Privacy]\nexclude=~/Private\nexclude-defaults=yes\njust some words\nexclude=*.kdbx\n",
       {at + "3: exclude-defaults is \"yes\", neither true nor false; the line is passed over",
        at + "4: this line is neither a group, a key=value nor a comment"},
       {"/home/u/Private/a", "/home/u/a.kdbx", "/tmp/a", "/home/u/.a"},
       {"/home/u/a"}},
      {"exclude=~/Old\n[Privacy\nexclude=~/Older\n[Privacy]\nexclude=~/Private\n",
       {at +
            "1: the key \"exclude\" is in no group (it belongs under [Privacy]); it is passed over",
        at + "2: this line opens a group it never closes, or names none; its keys are passed over"},
       {"/home/u/Private/a"},
       {"/home/u/Old/a", "/home/u/Older/a"}},
  };
  for (const auto& c : cases) {
    const PrivatePlaces places = load(c.text);
    EXPECT_EQ(problems, c.told) << c.text;
    // Problems in single lines never make the whole file unusable.
    EXPECT_FALSE(places.unusable()) << c.text;
    for (const char* path : c.kept) EXPECT_TRUE(places.matchPath(path)) << c.text << path;
    for (const char* path : c.open) EXPECT_FALSE(places.matchPath(path)) << c.text << path;
  }
}

// A file that cannot be used at all is told once and stops automatic recording (unusable());
// the defaults apply, the file's patterns do not.
TEST_F(PrivatePlacesTest, ASettingsFileThatCannotBeUsedIsUnusableAndGivesTheDefaults) {
  // Checks exactly one problem: unusable() returns that same text, which names the file and the
  // cause. The defaults apply, but the file's own ~/Private pattern does not, even though it comes
  // before the bad part.
  const auto expectUnusable = [&](const PrivatePlaces& places, const fs::path& file,
                                  const std::string& why) {
    ASSERT_EQ(problems.size(), 1u) << why;
    EXPECT_EQ(places.unusable(), problems[0]) << why;
    EXPECT_NE(problems[0].find(file.string()), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(why), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("automatic recording is off until it is fixed"), std::string::npos)
        << problems[0];
    EXPECT_TRUE(places.matchPath("/tmp/a")) << why;
    EXPECT_FALSE(places.matchPath("/home/u/Private/a")) << why;
  };
  const std::string rules = "[Privacy]\nexclude=~/Private\n";
  // A NUL byte, bytes that are not UTF-8, or a file over the size limit each make the whole file
  // unusable.
  for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
           {rules + std::string("\0\n", 2), "not text"},
           {rules + "\xff\xfe\n", "not text"},
           {rules + "#" + std::string(1024 * 1024, 'x') + "\n", "larger than"},
       }) {
    expectUnusable(load(text), settings, why);
  }

  // Files that are not regular are refused: a FIFO, a symlink that leads to a character device,
  // and a directory.
  const fs::path fifo = directory.path() / "fifo.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zeros = directory.path() / "zeros.conf";
  fs::create_symlink("/dev/zero", zeros);
  for (const auto& [file, why] : std::vector<std::pair<fs::path, std::string>>{
           {fifo, "not a regular file"},
           {zeros, "not a regular file"},
           {directory.path(), "not a regular file"},
       }) {
    // PrivatePlaces::load is called directly here rather than through the helper, so problems must
    // be emptied by hand.
    problems.clear();
    expectUnusable(PrivatePlaces::load(file, problems), file, why);
  }
  // Root can read a file with mode 0, so the permission case only runs for other users. "ermission
  // denied" matches with or without a capital letter.
  if (::geteuid() != 0) {
    load(rules);
    ::chmod(settings.c_str(), 0);
    problems.clear();
    expectUnusable(PrivatePlaces::load(settings, problems), settings, "ermission denied");
  }
}

// Every spelling of a private file is private, to every entry point: the one decision
// (matchCommand, and matchItem for the desktop's record) and forgetting under the folder.
TEST_F(PrivatePlacesTest, EverySpellingOfAPrivateFileGetsTheSameAnswer) {
  const std::string d = directory.path().string();
  // Link and Up are relative symlinks that point into Private, so some spellings reach Private
  // only through a link.
  fs::create_directories(directory.path() / "Private");
  fs::create_directories(directory.path() / "Public");
  writeText(directory.path() / "Private" / "p.txt", "");
  fs::create_directory_symlink("Private", directory.path() / "Link");
  fs::create_directories(directory.path() / "Private" / "inner");
  fs::create_directory_symlink("Private/inner", directory.path() / "Up");
  // Defaults are turned off so that the results rest on the one pattern alone, wherever the
  // temporary directory lies.
  const PrivatePlaces places =
      load("[Privacy]\nexclude-defaults=false\nexclude=" + d + "/Private\n");
  ASSERT_EQ(problems, std::vector<std::string>{});
  // privateFolder is what liesUnder compares against, worked out once from the folder's path.
  const std::vector<fs::path> privateFolder = judgedPaths(d + "/Private");
  const struct {
    std::string command;
    bool isPrivate;
  } cases[] = {
      {d + "/Private/p.txt", true},
      {"file://" + d + "/Private/p.txt#page=2", true},
      {"file://" + d + "/Private/p.txt?x=1", true},
      {"file://" + d + "/Priv%61te/p%2Etxt", true},
      {"file://" + d + "/Public%2F..%2FPrivate/p.txt", true},
      {"file://localhost" + d + "/Private/p.txt", true},
      {"FILE://LOCALHOST" + d + "/Private/p.txt", true},
      {"file:" + d + "/Private/p.txt", true},
      {"file://" + d + "//Private//p.txt", true},
      {d + "/./Private/./p.txt", true},
      {d + "/Public/../Private/p.txt", true},
      {"file://" + d + "/Public/../Private/p.txt#x", true},
      {d + "/Link/p.txt", true},
      {"file://" + d + "/Link/p.txt#page=2", true},
      {d + "/Link/not-there/q.txt", true},
      {d + "/Up/../p.txt", true},  // ".." after a link is taken where the link leads
      {"file://" + d + "/Up/%2E%2E/p.txt#x", true},
      {d + "/Private/p.txt#not-a-fragment", true},
      {d + "/Public/p.txt?/../../Private/p.txt", true},
      {d + "/Public/p.txt", false},
      {"file://" + d + "/Public/p.txt#/Private", false},
      {"file://" + d + "/Public/p.txt?" + d + "/Private/p.txt", false},
      {d + "/Privateer/p.txt", false},
      {"https://example.org" + d + "/Private/p.txt", false},
  };
  // The same spelling must get the same answer from all three entry points.
  for (const auto& c : cases) {
    EXPECT_EQ(places.matchCommand(c.command).has_value(), c.isPrivate) << c.command;
    EXPECT_EQ(places.matchItem(DesktopRecentItem{Document{"p", c.command}, 0, {}}).has_value(),
              c.isPrivate)
        << c.command;
    EXPECT_EQ(liesUnder(c.command, privateFolder), c.isPrivate) << c.command;
  }
}

TEST_F(PrivatePlacesTest, APatternThatCanNeverMatchIsNamedWithItsLineAndLeftOut) {
  // The file's "a\\\\" is read as "a\" (a lone backslash) once the settings escape is undone. The
  // patterns that can match stay in force: ~/Private, a class followed by x, and the set holding
  // ']'.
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

// Whole components are compared, after ".." is resolved on both sides. A folder with a trailing
// slash, the folder itself and "/" all count as containing the path. A relative folder never
// matches.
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
