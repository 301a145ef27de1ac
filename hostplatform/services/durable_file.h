// Whole-file reads, atomic and durable replacement of a file under the lock that its writers
// share, and the cheap check of whether a file changed: the only file I/O of ConfigFile. Every
// system call goes through SystemCalls, one table of function pointers, so that a test can make
// any of them fail (a full disk, an I/O error) and see what the caller does, or count them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hostplatform/services/descriptor.h"
#include "platform/export.h"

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
};

// The table in use. Tests may replace entries and must put the old table back; it is exported
// for the tests that reach it through the library the module uses.
PELGRIN_PLATFORM_API SystemCalls& systemCalls() noexcept;

// How long a writer waits for the writers' lock while the file it guards does not change; a few
// seconds unless a test shortens it (and puts it back).
PELGRIN_PLATFORM_API std::chrono::milliseconds& lockPatience() noexcept;

struct IoError {
  int code = 0;          // errno
  std::string reason;    // as strerror gives it
  bool reading = false;  // it came from looking at the file, not from writing it
};

// An open file descriptor, closed (through the table) when it goes.
using Descriptor = host::Descriptor;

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

// The file's content, read with the platform's whole-file reader (whole_file.h): a missing file is
// an error with code ENOENT, anything but a regular file or one over a gibibyte is refused. With
// `version`, also the version that was read; its identity is taken before reading, so a change made
// while reading shows as a change the next time the file is identified.
std::optional<IoError> readFile(const std::string& path, std::string& content,
                                FileVersion* version = nullptr);

// What a replacement did, for a caller that needs to know beyond success or failure.
struct Replacement {
  bool renamed = false;  // the new content took the file's place, though a later step failed
  FileVersion version;   // the version written, when renamed
};

// The writers' side of one file, kept from one replacement to the next.
//
// Writers of a file hold an exclusive advisory lock (flock) from reading it to replacing it, so
// that none writes back a version that another replaced meanwhile. It is taken on the lock file
// ".<name>.lock" beside the file, not on the file itself, which every replacement swaps for a new
// inode; a symbolic link at the path is followed, and the lock and the temporary file lie beside
// the file it names. The lock file is made with mode 0600 and left in place for the next writer;
// only a lock that made the file and whose holder then replaced nothing removes it again, so
// that a failed write leaves the directory as it found it. A lock counts only on a lock file
// that is still linked: one that another writer made and removed again guards nothing. A holder
// that dies releases the lock with its descriptors.
//
// A holder that stops without dying (a stopped process, a debugger, a hung network file system)
// would keep every later writer waiting for ever, so a writer waits only while the holder makes
// progress: when the guarded file has not changed for lockPatience(), it gives up with a reason
// that says the file is locked by another process. A burst of writers that each replace the file
// in turn keeps every waiter waiting for its turn.
//
// A replacement writes the temporary file ".<name>.tmp" beside the file, syncs it, renames it
// over the file and syncs the directory. The file keeps its mode; a new one gets 0600. Until the
// rename the old file is untouched, and on a failure before it the temporary file is removed. A
// crash leaves at most that one temporary file, which the next replacement removes (as it
// removes a symbolic link found there). Anything else at the temporary or the lock path (a
// directory, a named pipe, ...) is not ours to remove: the write fails with a reason that names
// it and says what to do.
//
// A Writer keeps the lock file and the file's directory open between replacements, and looks at
// the file once per lock, so that a steady replacement makes only the system calls it cannot do
// without: flock, fstat of the lock file (still linked?), lstat of the file (what it is now),
// open, write, fstat, fsync and rename of the temporary file, fsync of the directory, and flock
// to unlock; fchmod only when the creation mask took bits of the mode. A process that fork
// made opens its own descriptors: a lock on a shared one would shut nobody out.
class Writer {
 public:
  // Told while a writer waits for the lock: once when it finds the lock held (with 0), then
  // after every further try, at most a tenth of a second apart, with the time waited so far.
  using WaitObserver = std::function<void(std::chrono::milliseconds waited)>;

  Writer() noexcept = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { unlock(); }

  // Writes the file at `path` from now on; any lock is given back first.
  void setPath(std::string path) noexcept;

  // Takes the lock, waiting as the class tells (`onWait`, when given, hears how the wait goes),
  // and looks at the file under it: `found` is its identity now, links followed.
  std::optional<IoError> lock(FileIdentity& found, const WaitObserver& onWait = {});
  // While locked: replaces the file with `content`.
  std::optional<IoError> replace(std::string_view content, Replacement& replacement);
  // Gives the lock back, if held.
  void unlock() noexcept;

 private:
  void useTarget(std::string target) noexcept;
  std::optional<IoError> openLockFile();
  std::optional<IoError> lookAtFile(std::string& target);
  std::optional<IoError> syncDirectory();
  void forgetDescriptors() noexcept;

  // Where the writer stands with its lock file. Invariants:
  // - closed: neither the lock file nor the directory is open.
  // - open, made: the lock file is open and not locked by us; made when we made it (O_EXCL) and
  //   no lock of ours has used it yet.
  // - locked, lockedMade: we hold the flock on the open lock file, and found_ is what the lock's
  //   look at the file found. lockedMade is a lock on a lock file that it made: unless it
  //   replaces the file, unlocking removes that lock file again (and closes it). A replacement
  //   makes it a plain lock, so the lock file stays for the next writer.
  // - The descriptors belong to the process of generation_: a process that fork made finds
  //   another generation and forgets them (closes without unlocking) before it uses any.
  // - The directory is open only while the lock file is (opened by the first replacement).
  enum class Hold : std::uint8_t { closed, open, made, locked, lockedMade };

  bool holdsLock() const noexcept { return hold_ == Hold::locked || hold_ == Hold::lockedMade; }

  std::string path_;
  std::string target_;  // what path_ names once links are followed; empty until first locked
  std::string lockPath_;
  Descriptor lock_;
  Descriptor directory_;
  Hold hold_ = Hold::closed;
  unsigned generation_ = 0;           // of the process the descriptors were opened in
  std::optional<struct stat> found_;  // the file as the lock found it; none while missing
};

}  // namespace host::durable
