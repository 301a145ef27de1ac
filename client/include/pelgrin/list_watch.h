// ListWatch: tells a long-lived host that the list file changed on disk, whoever changed it, so
// that it reads the list again: a FileWatch (<pelgrin/file_watch.h>) on the list file. Pelgrin
// replaces the list by renaming a new file over it; an editor or a script may write it in place,
// which the watch hears when the writer closes the file, so that the list is read once whole.
// A write by rename may be told twice (the rename, then the close of the file renamed): compare
// what is on disk (RecentList::dispatchChanges does) to tell one change once.
#pragma once

#include <filesystem>

#include <pelgrin/error.h>
#include <pelgrin/export.h>
#include <pelgrin/file_watch.h>

namespace pelgrin {

class PELGRIN_HOST_API ListWatch {
 public:
  // Watches the list file in `directory`, which need not exist yet. Fails with
  // directoryUnusable when the system gives no watch (no inotify instance or watch left).
  static Result<ListWatch> start(const std::filesystem::path& directory);

  // Becomes readable when something happened in a watched directory. Stays owned by the watch.
  int fileDescriptor() const noexcept { return watch_.fileDescriptor(); }
  // Takes in what the descriptor holds, without blocking, and tells whether any of it was a
  // change to the list file, the list's directory going or coming back, or events lost.
  bool listChanged() { return watch_.fileChanged(); }
  // Whether the list's directory exists as far as the watch last saw.
  bool directoryPresent() const noexcept { return watch_.folderPresent(); }

 private:
  explicit ListWatch(FileWatch watch) noexcept : watch_(std::move(watch)) {}
  FileWatch watch_;
};

}  // namespace pelgrin
