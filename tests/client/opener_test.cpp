// Starting the desktop's opener: the command reaches it as one argument, untouched by any shell;
// it runs detached, in a session of its own, with nothing of the caller's to wait on; the caller
// has no child left to reap; and an opener that cannot be started is named with the reason.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <pelgrin/opener.h>

#include "tests/support/files.h"
#include "tests/support/opener_stub.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

// Sets PELGRIN_OPENER for the test's life, or removes it.
class OpenerVariable {
 public:
  explicit OpenerVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("PELGRIN_OPENER")) old_ = old;
    if (value) {
      ::setenv("PELGRIN_OPENER", value->c_str(), 1);
    } else {
      ::unsetenv("PELGRIN_OPENER");
    }
  }
  OpenerVariable(const OpenerVariable&) = delete;
  OpenerVariable& operator=(const OpenerVariable&) = delete;
  ~OpenerVariable() {
    if (old_) {
      ::setenv("PELGRIN_OPENER", old_->c_str(), 1);
    } else {
      ::unsetenv("PELGRIN_OPENER");
    }
  }

 private:
  std::optional<std::string> old_;
};

bool hasChildren() {
  return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

TEST(Opener, RunsDetachedWithTheCommandAsItsOneArgument) {
  const testing::TemporaryDirectory directory;
  const testing::StubOpener stub(directory.path());
  const OpenerVariable opener(stub.program().string());
  const std::string command = "file:///a b/it's \"$HOME\"; rm -rf x`y`.txt";
  ASSERT_TRUE(startOpener(command));
  EXPECT_FALSE(hasChildren());
  EXPECT_EQ(stub.arguments(1), std::vector<std::string>{command});

  // What the opener holds of its caller: its output and terminal are not among it.
  const fs::path report = directory.path() / "report";
  writeText(directory.path() / "inspect",
            "#!/bin/sh\n"
            "count=$#; held=$(readlink /proc/$$/fd/0 /proc/$$/fd/1)\n"
            "echo $count $held $(cut -d' ' -f6 /proc/$$/stat) $$ > \"$0.tmp\"\n"
            "mv \"$0.tmp\" " +
                report.string() + "\n");
  fs::permissions(directory.path() / "inspect", fs::perms::owner_all);
  const OpenerVariable inspector((directory.path() / "inspect").string());
  ASSERT_TRUE(startOpener(""));
  EXPECT_FALSE(hasChildren());
  for (int i = 0; i < 1000 && !fs::exists(report); ++i) ::usleep(10000);
  std::istringstream lines(testing::readText(report));
  std::string count, input, output, session, self;
  lines >> count >> input >> output >> session >> self;
  EXPECT_EQ(count, "1") << "an empty command is still one argument";
  EXPECT_EQ(input, "/dev/null");
  EXPECT_EQ(output, "/dev/null");
  EXPECT_EQ(session, self) << "it leads a session of its own";
}

TEST(Opener, OneThatCannotBeStartedIsNamedWithTheReason) {
  const testing::TemporaryDirectory directory;
  writeText(directory.path() / "plain", "not a program");
  writeText(directory.path() / "garbage", std::string("\x7f"
                                                      "ELF\x01\x02",
                                                      6));
  fs::permissions(directory.path() / "garbage", fs::perms::owner_all);
  struct Case {
    std::string program;
    std::string reason;
  };
  const Case cases[] = {
      {directory / "missing", "No such file or directory"},
      {directory / "plain", "Permission denied"},
      {directory.path().string(), "Permission denied"},
      {directory / "garbage", "Exec format error"},
      {"pelgrin-no-such-opener", "No such file or directory"},
  };
  for (const Case& test : cases) {
    const OpenerVariable opener(test.program);
    const Result<void> started = startOpener("file:///x");
    ASSERT_FALSE(started) << test.program;
    EXPECT_EQ(started.error().kind, ErrorKind::openerFailed);
    EXPECT_EQ(started.error().message(), "cannot start " + test.program + ": " + test.reason);
    EXPECT_FALSE(hasChildren());
  }
}

// A command from the list that looks like an option is not handed to the opener at all.
TEST(Opener, ACommandThatLooksLikeAnOptionIsRefused) {
  const testing::TemporaryDirectory directory;
  const testing::StubOpener stub(directory.path());
  const OpenerVariable opener(stub.program().string());
  for (const std::string command : {"--help", "-x file:///a"}) {
    const Result<void> started = startOpener(command);
    ASSERT_FALSE(started) << command;
    EXPECT_EQ(started.error().kind, ErrorKind::openerFailed);
    EXPECT_NE(started.error().message().find("would be read as an option"), std::string::npos);
  }
  ASSERT_TRUE(startOpener("file:///a/-b"));
  EXPECT_EQ(stub.arguments(1), std::vector<std::string>{"file:///a/-b"});
}

TEST(Opener, TheDesktopsOpenerUnlessOneIsNamed) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const OpenerVariable opener(value);
    EXPECT_EQ(openerProgram(), "xdg-open");
  }
  const OpenerVariable opener("my-opener");
  EXPECT_EQ(openerProgram(), "my-opener");
}

}  // namespace
}  // namespace pelgrin
