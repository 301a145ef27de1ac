#include "tests/support/opener_stub.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/files.h"

namespace pelgrin::testing {
namespace {

constexpr const char* reportVariable = "PELGRIN_TEST_INSPECTION";
constexpr const char* lingerVariable = "PELGRIN_TEST_LINGER";

// Run as the opener (the report variable set), this program writes down what it holds and ends,
// before any test or static object of it runs: the first constructor of all.
[[gnu::constructor(101)]] void inspectWhenRunAsOpener(int argc, char** /*argv*/) {
  const char* report = std::getenv(reportVariable);
  if (report == nullptr) return;
  // Read before anything is opened here.
  std::map<int, std::string> descriptors;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      const int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] == '.' || fd == ::dirfd(fds)) continue;
      char target[PATH_MAX] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
      descriptors[fd] = size > 0 ? std::string(target, static_cast<std::size_t>(size)) : "?";
    }
    ::closedir(fds);
  }
  sigset_t blocked;
  ::sigprocmask(SIG_SETMASK, nullptr, &blocked);
  const std::string temporary = std::string(report) + ".tmp";
  {
    std::ofstream out(temporary);
    out << "arguments " << argc - 1 << "\npid " << ::getpid() << "\nsession "
        << (::getsid(0) == ::getpid()) << '\n';
    for (const auto& [fd, target] : descriptors) out << "fd " << fd << ' ' << target << '\n';
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
        out << "ignored " << signal << '\n';
      }
      if (::sigismember(&blocked, signal) == 1) out << "blocked " << signal << '\n';
    }
  }
  std::rename(temporary.c_str(), report);
  if (const char* linger = std::getenv(lingerVariable)) ::sleep(std::atoi(linger));
  ::_exit(0);
}

}  // namespace

StubOpener::StubOpener(const std::filesystem::path& directory)
    : program_(directory / "stub-opener"), log_(directory / "stub-opener.log") {
  writeText(program_, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

std::vector<std::string> StubOpener::arguments(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  for (;;) {
    lines.clear();
    std::istringstream log(readText(log_));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

InspectingOpener::InspectingOpener(const std::filesystem::path& directory, int lingerSeconds)
    : report_(directory / "inspection"), lingerSeconds_(lingerSeconds) {}

std::string InspectingOpener::program() const {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::map<std::string, std::string> InspectingOpener::environment() const {
  return {{reportVariable, report_.string()}, {lingerVariable, std::to_string(lingerSeconds_)}};
}

Inspection InspectingOpener::inspection() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(report_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Inspection seen;
  std::istringstream lines(readText(report_));
  for (std::string word; lines >> word;) {
    if (word == "arguments") {
      lines >> seen.argumentCount;
    } else if (word == "pid") {
      lines >> seen.pid;
    } else if (word == "session") {
      lines >> seen.leadsSession;
    } else if (word == "fd") {
      int fd = -1;
      lines >> fd >> std::ws;
      std::getline(lines, seen.descriptors[fd]);
    } else {
      int signal = 0;
      lines >> signal;
      (word == "ignored" ? seen.ignoredSignals : seen.blockedSignals).insert(signal);
    }
  }
  return seen;
}

}  // namespace pelgrin::testing
