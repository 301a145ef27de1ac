// ListWatch: tells a long-lived host that the list file changed on disk, whoever changed it, so
// that it reads the list again. It owns one file descriptor (inotify on the list's directory and,
// when the list file is a symbolic link, on the directory of the file it names) for the host's
// own event loop: poll it, or hand it to QSocketNotifier or g_unix_fd_add. No thread is made.
#pragma once

#include <filesystem>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

class PELGRIN_HOST_API ListWatch {
 public:
  // Watches the list file in `directory`, which must exist.
  static Result<ListWatch> start(const std::filesystem::path& directory);

  ListWatch(ListWatch&& other) noexcept;
  ListWatch& operator=(ListWatch&& other) noexcept;
  ~ListWatch();

  // Becomes readable when something happened in a watched directory. Stays owned by the watch.
  int fileDescriptor() const noexcept { return fd_; }
  // Takes in what the descriptor holds, without blocking, and tells whether any of it was a
  // change to the list file (written, replaced, removed), or whether events were lost.
  bool listChanged();

 private:
  explicit ListWatch(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
  std::filesystem::path listName_;    // the list file's name in the first watched directory
  std::filesystem::path targetName_;  // the name a symbolic link points at, if any
  int listDirectory_ = -1;            // watch descriptors
  int targetDirectory_ = -1;
};

}  // namespace pelgrin
