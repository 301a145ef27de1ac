// Starting the desktop's opener: the command reaches it as one argument, untouched by any shell;
// it runs as a stranger to its caller (the standard streams on /dev/null, no other descriptor,
// every signal at its default, a session of its own); the caller has no child left to reap and
// runs no atfork handler; and an opener that cannot be started is named with the reason.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
}

// Counts the forks that ran the atfork handlers in this process.
int forksWithHandlers = 0;

// The caller at its most careless: descriptors left open across exec, signals ignored, blocked
// and handled, an atfork handler; all put back as they were when the test ends.
class CarelessCaller {
 public:
  CarelessCaller() {
    if (::pipe(leaked_) != 0) throw std::runtime_error("pipe failed");
    static const bool registered =
        ::pthread_atfork([] { ++forksWithHandlers; }, nullptr, nullptr) == 0;
    EXPECT_TRUE(registered);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : ignoredSignals) ::sigaction(signal, &ignore, &saved_[signal]);
    struct sigaction handle {};
    handle.sa_handler = [](int) {};
    ::sigaction(SIGUSR2, &handle, &saved_[SIGUSR2]);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigaddset(&blocked, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask_);
  }
  CarelessCaller(const CarelessCaller&) = delete;
  CarelessCaller& operator=(const CarelessCaller&) = delete;
  ~CarelessCaller() {
    ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    for (const auto& [signal, action] : saved_) ::sigaction(signal, &action, nullptr);
    ::close(leaked_[0]);
    ::close(leaked_[1]);
  }

  static constexpr int ignoredSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGPIPE};

 private:
  int leaked_[2] = {-1, -1};
  std::map<int, struct sigaction> saved_;
  sigset_t savedMask_{};
};

TEST(Opener, TheOpenedProgramIsAStrangerToItsCaller) {
  const testing::TemporaryDirectory directory;
  const testing::InspectingOpener inspector(directory.path());
  const OpenerVariable opener(inspector.program());
  for (const auto& [name, value] : inspector.environment())
    ::setenv(name.c_str(), value.c_str(), 1);
  const int forksBefore = forksWithHandlers;
  {
    const CarelessCaller caller;
    ASSERT_TRUE(startOpener("file:///a"));
    EXPECT_EQ(forksWithHandlers, forksBefore) << "no atfork handler runs";
  }
  for (const auto& [name, value] : inspector.environment()) ::unsetenv(name.c_str());
  EXPECT_FALSE(hasChildren());

  const testing::Inspection seen = inspector.inspection();
  ASSERT_NE(seen.pid, 0) << "the opener wrote no report";
  EXPECT_EQ(seen.argumentCount, 1);
  std::map<int, std::string> ownStreams = seen.descriptors;
  EXPECT_TRUE(ownStreams[2].starts_with("pipe:")) << ownStreams[2];
  ownStreams.erase(2);
  EXPECT_EQ(ownStreams, (std::map<int, std::string>{{0, "/dev/null"}, {1, "/dev/null"}}))
      << "input and output on /dev/null, errors in a pipe, nothing else";
  EXPECT_EQ(seen.ignoredSignals, std::set<int>{});
  EXPECT_EQ(seen.blockedSignals, std::set<int>{});
  EXPECT_TRUE(seen.leadsSession) << "it leads a session of its own";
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

// A command from the list that no opener can be given is not handed to it at all: one that
// looks like an option, an empty one, one with a NUL (the argument would end there).
TEST(Opener, ACommandNoOpenerCanBeGivenIsRefused) {
  const testing::TemporaryDirectory directory;
  const testing::StubOpener stub(directory.path());
  const OpenerVariable opener(stub.program().string());
  const std::pair<std::string, std::string> cases[] = {
      {"--help", "would be read as an option"},
      {"-x file:///a", "would be read as an option"},
      {"", "the command is empty"},
      {std::string("file:///a\0b", 11), "\"file:///a\" is followed by a NUL character"},
      {std::string("\0-x", 3), "\"\" is followed by a NUL character"},
  };
  for (const auto& [command, reason] : cases) {
    const Result<void> started = startOpener(command);
    ASSERT_FALSE(started) << command;
    EXPECT_EQ(started.error().kind, ErrorKind::openerFailed);
    EXPECT_NE(started.error().message().find(reason), std::string::npos)
        << started.error().message();
    EXPECT_EQ(commandRefusal(command).has_value(), true);
  }
  ASSERT_TRUE(startOpener("file:///a/-b"));
  EXPECT_EQ(stub.arguments(1), std::vector<std::string>{"file:///a/-b"});
}

// Within the window an opener's ending is its answer: a failure is told with the last line it
// wrote to standard error; success, or an opener still running when the window ends, is opened.
TEST(Opener, AnOpenerThatFailsAtOnceIsAFailure) {
  const testing::TemporaryDirectory directory;
  struct Case {
    std::string script;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"echo checking >&2; echo \"xdg-open: no method available\" >&2; exit 3",
       " exited with status 3: xdg-open: no method available"},
      {"exit 4", " exited with status 4"},
      {"kill -KILL $$", " ended by signal SIGKILL"},
      {"head -c 100000 /dev/zero | tr '\\0' x >&2; exit 0", std::nullopt},
      {"head -c 20000 /dev/zero | tr '\\0' x >&2; printf '\\nthe last line\\n' >&2; exit 2",
       " exited with status 2: the last line"},
      {"sleep 3; exit 1", std::nullopt},
  };
  for (const Case& test : cases) {
    const fs::path program = directory / "opener";
    writeText(program, "#!/bin/sh\n" + test.script + "\n");
    fs::permissions(program, fs::perms::owner_all);
    const OpenerVariable opener(program.string());
    const Result<void> started = startOpener("file:///x");
    EXPECT_FALSE(hasChildren());
    if (!test.failure) {
      EXPECT_TRUE(started) << test.script << ": " << started.error().message();
      continue;
    }
    ASSERT_FALSE(started) << test.script;
    EXPECT_EQ(started.error().kind, ErrorKind::openerFailed);
    EXPECT_EQ(started.error().message(), program.string() + *test.failure);
  }
}

// What the opener starts keeps its standard error: 20 KB written after the opener has left all
// succeed, neither refused by a file that cannot grow nor stopped by a pipe no one reads.
TEST(Opener, WhatTheOpenerStartsWritesItsErrorsFreely) {
  const testing::TemporaryDirectory directory;
  const fs::path program = directory / "opener";
  const fs::path status = directory / "status";
  writeText(program, "#!/bin/sh\n(sleep 2; head -c 20000 /dev/zero | tr '\\0' x >&2; echo $? >" +
                         status.string() + ".part; mv " + status.string() + ".part " +
                         status.string() + ") &\nexit 0\n");
  fs::permissions(program, fs::perms::owner_all);
  const OpenerVariable opener(program.string());
  ASSERT_TRUE(startOpener("file:///x"));
  for (int i = 0; i < 500 && !fs::exists(status); ++i) ::usleep(20'000);
  EXPECT_EQ(testing::readText(status), "0\n");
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
