// Real mounts for the tests of documents' states: a tmpfs, and a FUSE file system (bindfs) whose
// daemon a test can stop. They are made only in a mount namespace of the test program's own,
// private to it (isolateMounts), so that nothing they do is seen outside the program, and a
// program that dies takes its mounts with it: its FUSE daemons die with it too. Each guard
// unmounts when it goes (a stopped daemon resumed first), whatever the test did.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace pelgrin::testing {

// Why this program cannot make mounts, or empty when it can: it must run as root, and have moved
// into a private mount namespace, which only a program with one thread can do (call it from
// a static initialiser, before any thread starts; later calls give the first answer).
std::string isolateMounts();
// Why no FUSE mount can be made (the above, no /dev/fuse, no bindfs), or empty.
std::string fuseUnusable();

// A tmpfs on `point`, which must exist; throws when it cannot be mounted.
class TmpfsMount {
 public:
  explicit TmpfsMount(std::filesystem::path point);
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  ~TmpfsMount();

  void unmount();
  void mount();

 private:
  std::filesystem::path point_;
  bool mounted_ = false;
};

// bindfs showing `source` on `point` (both must exist), its daemon a child of this program that
// dies with it; the kernel keeps no attributes, so that every look reaches the daemon. Throws
// when it is not mounted within a few seconds.
class FuseMount {
 public:
  FuseMount(const std::filesystem::path& source, std::filesystem::path point);
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;
  ~FuseMount();

  // SIGSTOP and SIGCONT to the daemon: a stopped one leaves every look on the mount waiting.
  void stopDaemon();
  void resumeDaemon();

 private:
  std::filesystem::path point_;
  pid_t daemon_ = -1;
};

}  // namespace pelgrin::testing
