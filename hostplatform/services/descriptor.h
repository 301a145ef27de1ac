// Descriptor: the one owner of an open file descriptor in the platform and the client library.
// It closes the descriptor when it goes, through the file layer's table of system calls
// (durable_file.h), so that tests see and count those closes with the rest. Not copyable; a
// moved-from Descriptor holds none.
#pragma once

#include "platform/export.h"

namespace host {

class PELGRIN_PLATFORM_API Descriptor {
 public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor, if any.
  void reset() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace host
