// FileWatch: tells a long-lived host that one file changed on disk, whoever changed it: the list
// file (ListWatch), or a file a host follows, such as the desktop's record of recent files. It
// owns one file descriptor (inotify) for the host's own event loop: poll it, or hand it to
// QSocketNotifier or g_unix_fd_add. No thread is made, and nothing on disk is made, moved or
// removed: the watch only looks.
//
// It watches the file's folder and, when the file is a symbolic link, the folder of the file it
// names, and follows both: a link pointed elsewhere, a folder moved away, deleted and made again
// (down to its nearest existing ancestor while it is missing, coming back when it returns).
#pragma once

#include <filesystem>
#include <memory>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

struct FileWatchOptions {
  // Whether a write in place counts as a change (the file closed after writing), besides the
  // file being replaced, made or removed. Writers that always replace by rename want it off, so
  // that one change is one event.
  bool writesInPlace = false;
};

class PELGRIN_HOST_API FileWatch {
 public:
  // Watches `file`, whose folder need not exist yet. Fails with directoryUnusable when the
  // system gives no watch (no inotify instance or watch left).
  static Result<FileWatch> start(const std::filesystem::path& file,
                                 const FileWatchOptions& options = {});

  FileWatch(FileWatch&& other) noexcept;
  FileWatch& operator=(FileWatch&& other) noexcept;
  ~FileWatch();

  // Becomes readable when something happened in a watched folder. Stays owned by the watch.
  int fileDescriptor() const noexcept;
  // Takes in what the descriptor holds, without blocking, and tells whether any of it was a
  // change to the file (replaced, removed, a link to it pointed elsewhere), its folder going or
  // coming back, or events lost. Re-arms the watches where the folders moved.
  bool fileChanged();
  // Whether the file's folder exists as far as the watch last saw.
  bool folderPresent() const noexcept;

 private:
  struct State;
  explicit FileWatch(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace pelgrin
