// Whole-file reads, atomic and durable replacement of a file, the lock that writers of one file
// take around a replacement, and the cheap check of whether a file changed: the only file I/O
// of ConfigFile. Every system call goes through SystemCalls, one table of function pointers, so
// that a test can make any of them fail (a full disk, an I/O error) and see what the caller does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host::durable {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*fstat)(int fd, struct stat* status);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*lstat)(const char* path, struct stat* status);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*stat)(const char* path, struct stat* status);
  int (*flock)(int fd, int operation);
  int (*dup)(int fd);  // the new descriptor is close-on-exec
};

// The table in use. Tests may replace entries and must put the old table back.
SystemCalls& systemCalls() noexcept;
// The table of the real system calls.
const SystemCalls& realSystemCalls() noexcept;

// How long a writer waits for the writers' lock while the file it guards does not change; a few
// seconds unless a test shortens it (and puts it back).
std::chrono::milliseconds& lockPatience() noexcept;

struct IoError {
  int code = 0;        // errno
  std::string reason;  // as strerror gives it
};

// An open file descriptor, closed (through the table) when it goes.
class Descriptor {
 public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What tells one version of a file from the next without reading it. Whoever replaces the file
// (a new inode) or rewrites it in place (a new size or modification time) changes it, except a
// rewrite in place to the same size within one tick of the file system's clock.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One version of a file as it was read or written: its identity, and the file itself held open.
// An inode that is held open cannot be freed, so its number cannot pass to a later version of
// the file while the identity is kept to compare against.
struct FileVersion {
  FileIdentity identity;
  Descriptor pin;
};

// The identity of the file at `path`, following symbolic links. A missing file (or a path
// through a non-directory) is no error: its identity is the one that does not exist.
std::optional<IoError> identify(const std::string& path, FileIdentity& identity);

// The file's content. A missing file is an error with code ENOENT. With `version`, also the
// version that was read; its identity is taken before reading, so a change made while reading
// shows as a change the next time the file is identified.
std::optional<IoError> readFile(const std::string& path, std::string& content,
                                FileVersion* version = nullptr);

// What replaceFile did, for a caller that needs to know beyond success or failure.
struct Replacement {
  bool renamed = false;  // the new content took the file's place, though a later step failed
  FileVersion version;   // the version written, when renamed
};

// Replaces the file at `path` with `content`: writes the temporary file ".<name>.tmp" beside
// it, syncs it, renames it over the file and syncs the directory. A symbolic link at `path` is
// followed, so the file it points to is replaced and the link stays. The file keeps its mode; a
// new one gets 0600. Until the rename the old file is untouched, and on a failure before it the
// temporary file is removed. A crash leaves at most that one temporary file, which the next
// replacement removes (as it removes a symbolic link found there). Anything else at the
// temporary path (a directory, a named pipe, ...) is not ours to remove: the replacement fails
// with a reason that names it and says what to do.
std::optional<IoError> replaceFile(const std::string& path, std::string_view content,
                                   Replacement* replacement = nullptr);

// The file that `path` finally names once the symbolic links at its end are followed; it need
// not exist.
std::optional<IoError> resolveLinks(const std::string& path, std::string& resolved);

// An exclusive advisory lock (flock) that the writers of one file hold from reading it to
// replacing it, so that none writes back a version that another replaced meanwhile. It is taken
// on the lock file ".<name>.lock" beside the file, not on the file itself, which every
// replacement swaps for a new inode. The lock file is made with mode 0600 and left in place for
// the next writer; only a lock that made the file and whose holder then changed nothing removes
// it again (removeIfCreated), so that a failed write leaves the directory as it found it. A
// holder that dies releases the lock with its descriptors.
//
// A holder that stops without dying (a stopped process, a debugger, a hung network file system)
// would keep every later writer waiting for ever, so a writer waits only while the holder makes
// progress: when the guarded file has not changed for lockPatience(), it gives up with a reason
// that says the file is locked by another process. A burst of writers that each replace the file
// in turn keeps every waiter waiting for its turn.
//
// Anything but a regular file at the lock path (a directory, a symbolic link, ...) is refused
// with a reason that names it and says what to do.
class ReplacementLock {
 public:
  // Told while a writer waits for the lock: once when it finds the lock held (with 0), then
  // after every further try, at most a tenth of a second apart, with the time waited so far.
  using WaitObserver = std::function<void(std::chrono::milliseconds waited)>;

  ReplacementLock() noexcept = default;
  ReplacementLock(ReplacementLock&&) noexcept = default;
  ReplacementLock& operator=(ReplacementLock&&) noexcept = default;
  ~ReplacementLock() = default;  // closing the descriptor releases the lock

  // Takes the lock that guards `target` (a path that is not a symbolic link), waiting as the
  // class tells; `onWait`, when given, hears how the wait goes.
  static std::optional<IoError> acquire(const std::string& target, ReplacementLock& lock,
                                        const WaitObserver& onWait = {});
  void removeIfCreated() noexcept;

 private:
  std::string path_;
  Descriptor descriptor_;
  bool created_ = false;
};

// The name of the lock file that guards `target` (a path that is not a symbolic link).
std::string lockPathFor(const std::string& target);

// The name of the temporary file that replaceFile writes for `target` (a path that is not a
// symbolic link).
std::string temporaryPathFor(const std::string& target);

}  // namespace host::durable
