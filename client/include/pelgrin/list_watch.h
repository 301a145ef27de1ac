// ListWatch: tells a long-lived host that the list file changed on disk, whoever changed it, so
// that it reads the list again. It owns one file descriptor (inotify) for the host's own event
// loop: poll it, or hand it to QSocketNotifier or g_unix_fd_add. No thread is made.
//
// It watches the list's directory and, when the list file is a symbolic link, the directory of
// the file it names, and follows both: a link pointed elsewhere, a directory moved away, deleted
// and made again (down to its nearest existing ancestor while it is missing). The list is
// replaced by renaming a new file over it, so that one change of the list is one event.
#pragma once

#include <filesystem>
#include <memory>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

class PELGRIN_HOST_API ListWatch {
 public:
  // Watches the list file in `directory`, which need not exist yet. Fails with
  // directoryUnusable when the system gives no watch (no inotify instance or watch left).
  static Result<ListWatch> start(const std::filesystem::path& directory);

  ListWatch(ListWatch&& other) noexcept;
  ListWatch& operator=(ListWatch&& other) noexcept;
  ~ListWatch();

  // Becomes readable when something happened in a watched directory. Stays owned by the watch.
  int fileDescriptor() const noexcept;
  // Takes in what the descriptor holds, without blocking, and tells whether any of it was a
  // change to the list file (replaced, removed, a link to it pointed elsewhere), the list's
  // directory going or coming back, or events lost. Re-arms the watches where the directories
  // moved, so the host only reads the list again.
  bool listChanged();
  // Whether the list's directory exists as far as the watch last saw.
  bool directoryPresent() const noexcept;

 private:
  struct State;
  explicit ListWatch(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace pelgrin
