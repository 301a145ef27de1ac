// What a child process inherits from a host, seen from inside the child: none of the list's
// descriptors (the pinned list file, the writers' lock file, the directory), no watch, and in the
// opener none of the pipe it reports its start through. Every one of them must be opened
// close-on-exec; a program the host starts could otherwise hold the list's lock for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pelgrin/list_watch.h>
#include <pelgrin/opener.h>
#include <pelgrin/recent_list.h>

#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

// Lists what the descriptors above 2 of the shell that runs it name, one a line, into $1.
constexpr const char* listDescriptors =
    "cd /proc/$$/fd && for fd in *; do [ \"$fd\" -gt 2 ] && readlink \"$fd\"; done > \"$1\"; true";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// What a child started by fork and exec, as a host would start one, inherits. The test process
// may have been given descriptors of its own to pass on (a test runner's pipes): those are
// compared against the same list taken before the host opened anything.
std::vector<std::string> inheritedByAChild(const fs::path& log) {
  const pid_t child = testing::forkChild([&] {
    ::execl("/bin/sh", "sh", "-c", listDescriptors, "sh", log.c_str(), nullptr);
    return 127;
  });
  EXPECT_TRUE(testing::exitedCleanly(child));
  return lines(readText(log));
}

TEST(InheritedDescriptors, AChildInheritsNothingOfTheListOrItsWatch) {
  const testing::TemporaryDirectory directory;
  const fs::path lists = directory.path() / "lists";
  fs::create_directory(lists);
  const std::vector<std::string> before = inheritedByAChild(directory.path() / "before");
  RecentList list = RecentList::open({lists, PELGRIN_MODULE_PATH}).value();
  ASSERT_TRUE(list.record("a", "/a"));  // the list, its lock file and directory held open
  const ListWatch watch = list.watch().value();
  ASSERT_GE(watch.fileDescriptor(), 0);

  for (const std::string& target : inheritedByAChild(directory.path() / "fds")) {
    EXPECT_FALSE(target.starts_with(lists.string())) << target;
    EXPECT_TRUE(target.find("inotify") == std::string::npos ||
                std::find(before.begin(), before.end(), target) != before.end())
        << target;
  }
}

TEST(InheritedDescriptors, TheOpenerInheritsNoneOfItsStartersPipe) {
  const testing::TemporaryDirectory directory;
  const fs::path program = directory.path() / "opener";
  const std::vector<std::string> before = inheritedByAChild(directory.path() / "before");
  writeText(program, std::string("#!/bin/sh\nset -- \"$0.fds\"\n") + listDescriptors + "\n");
  fs::permissions(program, fs::perms::owner_all);
  const char* old = std::getenv("PELGRIN_OPENER");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("PELGRIN_OPENER", program.c_str(), 1);
  const Result<void> started = startOpener("/a.txt");
  if (saved) {
    ::setenv("PELGRIN_OPENER", saved->c_str(), 1);
  } else {
    ::unsetenv("PELGRIN_OPENER");
  }
  ASSERT_TRUE(started) << started.error().message();
  const fs::path written = directory.path() / "opener.fds";
  for (int i = 0; i < 1000 && !fs::exists(written); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // for the shell to finish it
  ASSERT_TRUE(fs::exists(written));
  for (const std::string& target : lines(readText(written))) {
    EXPECT_TRUE(!target.starts_with("pipe:") ||
                std::find(before.begin(), before.end(), target) != before.end())
        << target;
  }
}

}  // namespace
}  // namespace pelgrin
