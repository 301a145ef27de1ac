// Mounts in a private namespace.
#include "tests/support/mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/processes.h"

namespace pelgrin::testing {
namespace {

std::string whyNotIsolated() {
  if (::geteuid() != 0) return "not root: mounts cannot be made";
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  }
  // Nothing mounted here propagates back to the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  }
  return {};
}

bool isMountPoint(const std::filesystem::path& point) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  // Built by appending, where GCC 12's Release build warns of an overlapping copy.
  std::string field(1, ' ');
  field += point.native();
  field += ' ';
  while (std::getline(table, line)) {
    if (line.find(field) != std::string::npos) return true;
  }
  return false;
}

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string rest = path == nullptr ? "/usr/bin:/bin" : path;
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find(':', start), rest.size());
    if (::access((rest.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string isolateMounts() {
  static const std::string reason = whyNotIsolated();
  return reason;
}

std::string fuseUnusable() {
  if (std::string reason = isolateMounts(); !reason.empty()) return reason;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse: FUSE mounts cannot be made";
  if (!onPath("bindfs")) return "no bindfs (scripts/install-deps.sh installs it)";
  return {};
}

TmpfsMount::TmpfsMount(std::filesystem::path point) : point_(std::move(point)) {
  mount();
}

TmpfsMount::~TmpfsMount() {
  unmount();
}

void TmpfsMount::mount() {
  if (mounted_) return;
  if (::mount("pelgrin-test", point_.c_str(), "tmpfs", 0, "size=1m") != 0) {
    throw std::runtime_error("cannot mount a tmpfs on " + point_.string() + ": " +
                             std::strerror(errno));
  }
  mounted_ = true;
}

void TmpfsMount::unmount() {
  if (mounted_ && ::umount2(point_.c_str(), MNT_DETACH) == 0) mounted_ = false;
}

FuseMount::FuseMount(const std::filesystem::path& source, std::filesystem::path point)
    : point_(std::move(point)) {
  daemon_ = forkChild([&] {
    ::execlp("bindfs", "bindfs", "-f", "-o", "attr_timeout=0,entry_timeout=0,negative_timeout=0",
             source.c_str(), point_.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  if (daemon_ < 0) throw std::runtime_error("cannot start bindfs");
  for (int tries = 0; tries < 500 && !isMountPoint(point_); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!isMountPoint(point_)) {
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
    throw std::runtime_error("bindfs did not mount " + point_.string());
  }
}

FuseMount::~FuseMount() {
  // Resumed before anything else, so that nothing waits on it; then unmounted, which ends it.
  resumeDaemon();
  ::umount2(point_.c_str(), MNT_DETACH);
  ::kill(daemon_, SIGTERM);
  ::waitpid(daemon_, nullptr, 0);
}

void FuseMount::stopDaemon() {
  ::kill(daemon_, SIGSTOP);
}

void FuseMount::resumeDaemon() {
  ::kill(daemon_, SIGCONT);
}

}  // namespace pelgrin::testing
