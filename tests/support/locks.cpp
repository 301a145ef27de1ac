// Holding the writers' lock, and the writers' patience.
#include "tests/support/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hostplatform/services/durable_file.h"

namespace pelgrin::testing {

HeldLock::HeldLock(const std::filesystem::path& lockPath)
    : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
    const std::string reason = std::strerror(errno);
    release();
    throw std::runtime_error("cannot lock " + lockPath.string() + ": " + reason);
  }
}

void HeldLock::release() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ShortLockPatience::ShortLockPatience(std::chrono::milliseconds patience)
    : saved_(host::durable::lockPatience()) {
  host::durable::lockPatience() = patience;
}

ShortLockPatience::~ShortLockPatience() {
  host::durable::lockPatience() = saved_;
}

}  // namespace pelgrin::testing
