// The writers' lock of a list file as a test needs it: held as another process would hold it,
// and a writer's patience with a holder that makes no progress shortened, so that a test of a
// stuck holder takes a fraction of a second.
#pragma once

#include <chrono>
#include <filesystem>

namespace pelgrin::testing {

// The lock on the lock file at `lockPath` (made when missing), taken at construction and held
// until release() or destruction. flock counts each open of the file apart, so it keeps this
// process's own writers waiting just as another process would; a child process made meanwhile
// shares it until the child closes its copy.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& lockPath);
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }
  void release() noexcept;

 private:
  int fd_ = -1;
};

// Shortens, while it lives, how long a writer waits for a lock whose holder makes no progress.
class ShortLockPatience {
 public:
  explicit ShortLockPatience(std::chrono::milliseconds patience);
  ShortLockPatience(const ShortLockPatience&) = delete;
  ShortLockPatience& operator=(const ShortLockPatience&) = delete;
  ~ShortLockPatience();

 private:
  std::chrono::milliseconds saved_;
};

}  // namespace pelgrin::testing
