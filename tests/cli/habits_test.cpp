// The habits pelgrin, pelgrin-menu and pelgrind share, as one table: -h/--help, -V/--version,
// -v/--verbose, a near miss that points at the option meant, and the same exit status for the
// same failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

// One of the programs under test, with the path it is run from.
struct Program {
  std::string name;
  std::string path;
  // What makes it fail for a list directory that does not exist.
  std::vector<std::string> failingUse;
};

// pelgrin is always included; pelgrin-menu and pelgrind are included only when their path macro is
// non-empty.
std::vector<Program> programs() {
  std::vector<Program> built{{"pelgrin", PELGRIN_CLI_PATH, {"list"}}};
  if (!std::string(PELGRIN_MENU_PATH).empty()) {
    built.push_back({"pelgrin-menu", PELGRIN_MENU_PATH, {"--screenshot", "picture.png"}});
  }
  if (!std::string(PELGRIND_PATH).empty()) {
    built.push_back({"pelgrind", PELGRIND_PATH, {"--no-follow"}});
  }
  return built;
}

Outcome runProgram(const Program& program, std::vector<std::string> arguments,
                   const fs::path& workingDirectory) {
  // Qt's offscreen platform lets the programs run without a display. The bus address names a
  // socket that does not exist, so no real session bus is reached.
  return run(Invocation{.arguments = std::move(arguments),
                        .environment = {{"QT_QPA_PLATFORM", "offscreen"},
                                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
                        .program = program.path,
                        .workingDirectory = workingDirectory});
}

TEST(Habits, TheThreeProgramsTakeTheSameOptionsAlike) {
  const TemporaryDirectory directory;
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    // Every run uses the shared temporary directory as its working directory.
    const auto outcome = [&](std::vector<std::string> arguments) {
      return runProgram(program, std::move(arguments), directory.path());
    };
    const Outcome version = outcome({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with(program.name + " 1.")) << version.out;
    EXPECT_EQ(outcome({"-V"}).out, version.out);
    // -v is --verbose, not --version, so it may stand beside -V or --version and the run still
    // succeeds.
    EXPECT_EQ(outcome({"-v", "--version"}).status, 0) << "-v is --verbose";
    EXPECT_EQ(outcome({"--verbose", "-V"}).status, 0);

    const Outcome help = outcome({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--verbose"), std::string::npos) << help.out;
    EXPECT_EQ(outcome({"-h"}).out, help.out);

    const Outcome nearMiss = outcome({"--verbos"});
    // A near miss is a usage error, status 2, and its hint names the option meant.
    EXPECT_EQ(nearMiss.status, 2);
    EXPECT_EQ(nearMiss.err,
              program.name + ": unknown option \"--verbos\"; did you mean \"--verbose\"? (see '" +
                  program.name + " --help')\n");
    // A one-letter unknown option gets no hint.
    EXPECT_EQ(outcome({"-x"}).err,
              program.name + ": unknown option \"-x\" (see '" + program.name + " --help')\n")
        << "no one-letter option is nearer than another";

    // --dir names a folder that does not exist, followed by each program's own use that needs it.
    // All three must then fail with status 1 and a message prefixed by their own name.
    std::vector<std::string> failing{"--dir", (directory.path() / "missing").string()};
    failing.insert(failing.end(), program.failingUse.begin(), program.failingUse.end());
    const Outcome failed = outcome(failing);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(failed.err.starts_with(program.name + ": ")) << failed.err;
  }
}

}  // namespace
}  // namespace pelgrin::cli::testing
