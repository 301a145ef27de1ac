// How the pelgrin program fails: usage errors (status 2), a list file that cannot be written or
// read, directories and libraries that cannot be used (status 1), and where it looks for them.
// Whatever the arguments, it never dies of a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/locks.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// compare() on the first prefix.size() characters yields 0 only when they equal the prefix; a text
// shorter than the prefix is compared whole and differs, so "pel" against "pelgrin" is false.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Every file in a directory, by name with its content: what "left exactly as it was" means.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? readText(entry.path()) : std::string("<not a file>");
  }
  return files;
}

// No setup of its own, so each test starts with no list file in the test's directory.
class Usage : public CliTest {};

// One line: what was wrong, a suggestion for a near miss, where the help is; status 2.
TEST_F(Usage, AMistakeIsOneLineWithAHintAndStatusTwo) {
  // Mistakes made before any command point at the general help; mistakes within a command point at
  // that command's help.
  const std::string general = " (see 'pelgrin --help')\n";
  // Each pair holds the arguments and the expected message without its "pelgrin: " prefix. A near
  // miss such as "lsit" gets a hint, while "frobnicate" is near nothing and gets none. "--jsn"
  // points at the general help whether it comes before or after list.
  const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes{
      {{}, "no command given" + general},
      {{"lsit"}, "unknown command \"lsit\"; did you mean \"list\"?" + general},
      {{"imprt"}, "unknown command \"imprt\"; did you mean \"import\"?" + general},
      {{"frobnicate"}, "unknown command \"frobnicate\"" + general},
      {{"--jsno"}, "unknown option \"--jsno\"; did you mean \"--json\"?" + general},
      {{"list", "--plian"},
       "unknown option \"--plian\"; did you mean \"--plain\"? (see 'pelgrin list --help')\n"},
      {{"clear", "--yse"},
       "unknown option \"--yse\"; did you mean \"--yes\"? (see 'pelgrin clear --help')\n"},
      {{"add"}, "add needs FILE|URL|TITLE [COMMAND|FILE] [FILE...] (see 'pelgrin add --help')\n"},
      {{"list", "extra"}, "unexpected argument \"extra\" (see 'pelgrin list --help')\n"},
      {{"show"}, "show needs NUMBER|TITLE|URL (see 'pelgrin show --help')\n"},
      {{"open", "one", "two"}, "unexpected argument \"two\" (see 'pelgrin open --help')\n"},
      {{"forget"},
       "forget needs NUMBER|TITLE, or --missing, --excluded or --under FOLDER (see 'pelgrin "
       "forget --help')\n"},
      {{"forget", "--missing", "a"},
       "forget takes NUMBER|TITLE or one of --missing, --excluded and --under, not both (see "
       "'pelgrin forget --help')\n"},
      {{"forget", "--excluded", "--under", "/x"},
       "forget takes one of --missing, --excluded and --under (see 'pelgrin forget --help')\n"},
      {{"clear", "everything"},
       "unexpected argument \"everything\" (see 'pelgrin clear --help')\n"},
      {{"import", "--from"}, "--from needs a value: FILE (see 'pelgrin import --help')\n"},
      {{"--dir"}, "--dir needs a value: DIR" + general},
      {{"--jsn", "list"}, "unknown option \"--jsn\"; did you mean \"--json\"?" + general},
      {{"list", "--jsn"}, "unknown option \"--jsn\"; did you mean \"--json\"?" + general},
  };
  // Each case must end with status 2, exactly the expected line on stderr and nothing on stdout.
  for (const auto& [arguments, message] : mistakes) {
    const Outcome result = pelgrin(arguments);
    const std::string shown = ::testing::PrintToString(arguments);
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.err, "pelgrin: " + message) << shown;
    EXPECT_EQ(result.out, "") << shown;
  }
  // Every case failed at usage, so no list file may exist: arguments are checked before the list
  // is touched.
  EXPECT_FALSE(fs::exists(listFile())) << "nothing ran";
}

// Each level, the program's and every command's, answers --help on stdout with status 0.
TEST_F(Usage, HelpOnEveryLevel) {
  const std::vector<std::vector<std::string>> requests{
      {"--help"},
      {"list", "--help"},
      {"add", "--help"},
      {"show", "--help"},
      {"catalog", "--help"},
      {"commands", "--help"},
      {"version", "--help"},
      {"forget", "--help"},
      {"clear", "--help"},
      {"shell", "--help"},
  };
  for (const auto& arguments : requests) {
    const Outcome result = pelgrin(arguments);
    EXPECT_EQ(result.status, 0) << ::testing::PrintToString(arguments);
    EXPECT_NE(result.out.find("Usage: pelgrin"), std::string::npos) << result.out;
  }
}

TEST_F(Usage, OddArgumentsNeverCrashIt) {
  // 70000 bytes, used as a title, a command and a search term.
  const std::string huge(70000, 'x');
  const std::vector<std::vector<std::string>> odd{
      {"show", ""},
      {"show", ".component:Pelgrin/-1"},
      {"show", ".component:Pelgrin/99999999999999999999"},
      {"show", ".component:Pelgrin//0"},
      {"show", huge},
      {"add", huge, huge},
      {"add", huge},
      {"add", "\xff\xfe invalid UTF-8", "\xc3"},
      {"forget", "\xff"},
      {"--json", "list"},
  };
  for (const auto& arguments : odd) {
    const Outcome result = pelgrin(arguments);
    // A status of 2 or more fails the check. substr(0, 80) keeps the 70000-byte arguments from
    // flooding the failure output.
    EXPECT_LT(result.status, 2) << ::testing::PrintToString(arguments).substr(0, 80) << result.err;
  }
  // The odd adds above may have recorded something, and list --json must still parse afterwards.
  EXPECT_NO_THROW(listJson()) << "the JSON stays valid whatever was recorded";
}

// The list holds another section as well as one entry, so a write that rewrote or cut the file
// would show in the snapshots.
class WriteFailure : public CliTest {
 protected:
  void SetUp() override {
    // 45 bytes, already more than the 16-byte limit below, so any rewrite of the file exceeds it.
    writeText(listFile(), "[Other]\nk=v\n[RecentDocuments]\nkept=/kept.txt\n");
  }
  // Runs with a file size limit too small for any list file, so every write fails.
  Outcome limited(std::vector<std::string> arguments) const {
    // run passes arguments as they stand, so --dir is put first to aim the program at the test's
    // directory.
    arguments.insert(arguments.begin(), {"--dir", directory.path().string()});
    // With the file size limit at 16 bytes, writing the 45-byte list, or anything larger, fails.
    return run(Invocation{.arguments = std::move(arguments), .fileSizeLimit = 16});
  }
};

// Each change must fail with status 1 and a single line naming the list file. The folder must be
// unchanged afterwards, so no temporary file may be left beside it either.
TEST_F(WriteFailure, ReportsThePathAndLeavesTheFileAsItWas) {
  const auto before = snapshot(directory.path());
  const std::vector<std::vector<std::string>> changes{
      {"add", "new", "/new.txt"},
      {"forget", "kept"},
      {"clear"},
  };
  for (const auto& arguments : changes) {
    const Outcome result = limited(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    EXPECT_TRUE(startsWith(result.err, "pelgrin: cannot write " + listFile().string() + ": "))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(snapshot(directory.path()), before) << arguments[0];
  }
}

// Another process holds the list's lock and has stopped (a debugger, SIGSTOP): after a second
// pelgrin says that it waits, and after a few seconds it gives up, saying why, with the list as
// it was.
TEST_F(WriteFailure, AListLockedByAStuckWriterEndsInAnExplainedFailure) {
  // The lock is held for the whole test. The snapshot is taken after it, so the lock file is part
  // of "before".
  const pelgrin::testing::HeldLock stuck(directory.path() / ".pelgrn.ini.lock");
  const auto before = snapshot(directory.path());
  const Outcome result = pelgrin({"add", "new", "/new.txt"});
  EXPECT_EQ(result.status, 1);
  // The notice comes first, then the error on the next line.
  const std::string waiting =
      "pelgrin: waiting for another process to finish writing " + listFile().string() + "\n";
  EXPECT_TRUE(startsWith(result.err, waiting)) << result.err;
  EXPECT_TRUE(
      startsWith(result.err.substr(std::min(waiting.size(), result.err.size())),
                 "pelgrin: cannot write " + listFile().string() + ": locked by another process"))
      << result.err;
  // Two lines: the waiting notice and the error.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  EXPECT_EQ(snapshot(directory.path()), before);

  // With --json the notice is JSON too, a line of its own before the error's.
  const Outcome structured = pelgrin({"--json", "add", "new", "/new.txt"});
  std::istringstream lines(structured.err);
  std::string notice, error;
  // The first line must be the notice object, carrying both the message and the path; the second
  // must be the error, whose kind is "locked".
  std::getline(lines, notice);
  std::getline(lines, error);
  EXPECT_EQ(nlohmann::json::parse(notice),
            (nlohmann::json{{"notice",
                             {{"message", "waiting for another process to finish writing " +
                                              listFile().string()},
                              {"path", listFile().string()}}}}));
  EXPECT_EQ(nlohmann::json::parse(error).at("error").at("kind"), "locked");
}

// A list that cannot be read is never written, and every command says it could not read it.
TEST_F(WriteFailure, AListFileThatIsADirectory) {
  fs::remove(listFile());
  // An empty folder now stands where the list file was.
  fs::create_directory(listFile());
  // Commands that read and commands that write alike must stop at reading.
  const std::vector<std::vector<std::string>> commands{
      {"add", "new", "/new.txt"},       {"forget", "kept"}, {"clear"}, {"list"},
      {"show", ".component:Pelgrin/0"}, {"catalog"},
  };
  for (const auto& arguments : commands) {
    const Outcome result = pelgrin(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    // The reason is the system's text for the read failing on a directory.
    EXPECT_EQ(result.err, "pelgrin: cannot read " + listFile().string() + ": Is a directory\n")
        << arguments[0];
  }
  EXPECT_TRUE(fs::is_directory(listFile()));
  // Still an empty folder: nothing was written into it or in its place.
  EXPECT_TRUE(fs::is_empty(listFile()));
}

class Locations : public CliTest {
 protected:
  // The map sets each variable for the child. A std::nullopt value, as used below for
  // XDG_CONFIG_HOME, is a case of its own, distinct from the empty string.
  Outcome runWith(std::vector<std::string> arguments,
                  std::map<std::string, std::optional<std::string>> environment) const {
    return run(
        Invocation{.arguments = std::move(arguments), .environment = std::move(environment)});
  }
};

// By --dir or by $PELGRIN_DIR alike: a name a person gave is never made.
TEST_F(Locations, AGivenDirectoryMustExist) {
  writeText(directory.path() / "plain", "a file");
  // A path that does not exist, a regular file, and a path below that file.
  const std::vector<fs::path> unusable{directory.path() / "missing", directory.path() / "plain",
                                       directory.path() / "plain" / "below"};
  for (const fs::path& path : unusable) {
    const Outcome byVariable = runWith({"add", "t", "c"}, {{"PELGRIN_DIR", path.string()}});
    EXPECT_EQ(byVariable.status, 1) << path;
    // From the variable, only the prefix up to the path is checked; from --dir, the ": " that
    // begins the reason must follow too.
    EXPECT_TRUE(startsWith(byVariable.err, "pelgrin: cannot use directory " + path.string()))
        << byVariable.err;
    const Outcome result = runWith({"--dir", path.string(), "add", "t", "c"}, {});
    EXPECT_EQ(result.status, 1) << path;
    EXPECT_TRUE(startsWith(result.err, "pelgrin: cannot use directory " + path.string() + ": "))
        << result.err;
    // A missing given directory is never created.
    EXPECT_FALSE(fs::exists(directory.path() / "missing"));
  }
}

TEST_F(Locations, TheDefaultDirectoryIsFoundAndMadePrivate) {
  const fs::path home = directory.path() / "home";
  const fs::path xdg = directory.path() / "xdg";
  const fs::path chosen = directory.path() / "chosen";
  fs::create_directory(chosen);
  struct Case {
    std::map<std::string, std::optional<std::string>> environment;
    std::vector<std::string> options;
    fs::path expected;
  };
  // XDG_CONFIG_HOME unset, empty or relative falls back to HOME/.config/pelgrin, while an absolute
  // value is used. --dir wins over PELGRIN_DIR.
  const std::vector<Case> cases{
      {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}},
       {},
       home / ".config" / "pelgrin"},
      {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}}, {}, home / ".config" / "pelgrin"},
      {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", "relative"}},
       {},
       home / ".config" / "pelgrin"},
      {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", xdg.string()}}, {}, xdg / "pelgrin"},
      {{{"PELGRIN_DIR", (xdg / "unused").string()}}, {"--dir", chosen.string()}, chosen},
  };
  for (const Case& c : cases) {
    // Both trees are removed each round, so every case must create its directory afresh and cannot
    // pass on an earlier case's file.
    fs::remove_all(home);
    fs::remove_all(xdg);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"add", "t", "c"});
    const Outcome result = runWith(arguments, c.environment);
    ASSERT_EQ(result.status, 0) << c.expected << result.err;
    EXPECT_TRUE(fs::exists(c.expected / "pelgrn.ini")) << c.expected;
    // The mode is checked only where the program chose the directory; chosen was made by the test
    // itself.
    if (c.options.empty()) {
      struct stat status {};
      ASSERT_EQ(::stat(c.expected.c_str(), &status), 0);
      // Only the permission bits are compared: 0700 gives the owner everything and no one else
      // anything.
      EXPECT_EQ(status.st_mode & 0777, 0700u) << c.expected;
    }
  }
  EXPECT_FALSE(fs::exists(xdg / "unused")) << "--dir wins over PELGRIN_DIR";
}

// A command that records makes the default directory, and says why it cannot; one that only
// reads makes nothing, and says why the directory cannot be one.
TEST_F(Locations, ADefaultDirectoryThatCannotBeMade) {
  // XDG_CONFIG_HOME names a regular file, so the default directory would have to lie below a file.
  writeText(directory.path() / "plain", "a file");
  const std::string below = (directory.path() / "plain" / "pelgrin").string();
  const std::map<std::string, std::optional<std::string>> environment{
      {"XDG_CONFIG_HOME", (directory.path() / "plain").string()}};
  // add must create the directory, so it fails at creating it.
  const Outcome recording = runWith({"add", "t", "/c"}, environment);
  EXPECT_EQ(recording.status, 1);
  EXPECT_TRUE(startsWith(recording.err, "pelgrin: cannot create directory ")) << recording.err;
  // list makes nothing and reports the default path as unusable.
  const Outcome reading = runWith({"list"}, environment);
  EXPECT_EQ(reading.status, 1);
  EXPECT_EQ(reading.err, "pelgrin: cannot use directory " + below + ": Not a directory\n");
}

TEST_F(Locations, ALibraryThatCannotBeUsed) {
  writeText(directory.path() / "text.so", "not a library");
  // A path that does not exist, a text file named .so, and a real library that lacks the
  // component's exports.
  const std::vector<std::string> libraries{
      (directory.path() / "missing.so").string(), (directory.path() / "text.so").string(),
      PELGRIN_PLATFORM_PATH,  // a real library, without the component's exports
  };
  for (const std::string& library : libraries) {
    const Outcome result =
        runWith({"--dir", directory.path().string(), "list"}, {{"PELGRIN_LIBRARY", library}});
    EXPECT_EQ(result.status, 1) << library;
    EXPECT_TRUE(startsWith(result.err, "pelgrin: ")) << result.err;
    // Each failure message must contain the library's path.
    EXPECT_NE(result.err.find(library), std::string::npos) << "the loader's reason names it";
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(Locations, FindsTheLibraryInAnInstalledTree) {
  // bin/pelgrin with its libraries in lib/ beside bin/, as cmake --install lays them out; the
  // loader's path stands in for the installed program's run path.
  const fs::path root = directory.path() / "prefix";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "lib");
  fs::copy_file(PELGRIN_CLI_PATH, root / "bin" / "pelgrin");
  fs::copy_file(PELGRIN_MODULE_PATH, root / "lib" / "libpelgrin.so");
  // The host and platform libraries go into lib/ beside the module, keeping their names.
  for (const fs::path library : {PELGRIN_HOST_PATH, PELGRIN_PLATFORM_PATH}) {
    fs::copy_file(library, root / "lib" / library.filename());
  }

  // Fields in order: the arguments, an environment where LD_LIBRARY_PATH points the loader at
  // lib/, then the two defaults.
  Invocation installed{
      {"--json", "version"}, {{"LD_LIBRARY_PATH", (root / "lib").string()}}, {}, std::nullopt};
  installed.program = (root / "bin" / "pelgrin").string();
  const Outcome result = run(installed);
  EXPECT_EQ(result.status, 0) << result.err;
  // version --json reports a versionNumber of "514".
  EXPECT_EQ(json::parse(result.out).at("versionNumber"), "514");

  // With the module removed from lib/, the run must fail with status 1.
  fs::remove(root / "lib" / "libpelgrin.so");
  const Outcome missing = run(installed);
  EXPECT_EQ(missing.status, 1);
  // The error must name the path in bin/ beside the program.
  EXPECT_NE(missing.err.find((root / "bin" / "libpelgrin.so").string()), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace pelgrin::cli::testing
