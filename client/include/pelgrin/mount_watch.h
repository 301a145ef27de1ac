// MountWatch: tells a long-lived host that a file system was mounted or unmounted (a drive
// plugged in or taken away), so that it looks at its documents' states again (documentStates,
// <pelgrin/document_state.h>). It owns one file descriptor, on the mount table, for the host's own
// event loop; no thread is made. One thread at a time.
#pragma once

#include <memory>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

class PELGRIN_HOST_API MountWatch {
 public:
  // Opens the mount table (/proc/self/mountinfo); fails with directoryUnusable when it cannot.
  static Result<MountWatch> start();

  MountWatch(MountWatch&& other) noexcept;
  MountWatch& operator=(MountWatch&& other) noexcept;
  ~MountWatch();

  // Shows POLLPRI (and POLLERR) once after each change of the mount table: poll it for POLLPRI,
  // never POLLIN, which it always shows (G_IO_PRI for g_unix_fd_add, QSocketNotifier::Exception).
  // The poll that shows the change takes it in; nothing is to be read. Stays owned by the watch.
  int fileDescriptor() const noexcept;

 private:
  struct State;
  explicit MountWatch(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace pelgrin
