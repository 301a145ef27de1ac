// Whole-file reads, atomic and durable file replacement, and the lock that writers take around
// it, over POSIX calls. Every call goes through the SystemCalls table; errno is taken right after
// the call that failed, before any clean-up can change it.
#include "hostplatform/services/durable_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "hostplatform/services/whole_file.h"

namespace host::durable {
namespace {

constexpr int maxLinkHops = 40;  // as the kernel allows when it follows links itself
// A list file is a few kilobytes; one of a gibibyte is read still, one beyond is refused.
constexpr std::size_t listFileCap = std::size_t{1} << 30;
constexpr mode_t newFileMode = 0600;
// A lock file that others keep removing and making again is given up on after this many tries.
constexpr int lockAttempts = 100;
constexpr std::chrono::milliseconds defaultLockPatience{5000};
// A waiting writer tries the lock again after a pause that doubles from the first to the last.
constexpr std::chrono::milliseconds firstLockPause{1};
constexpr std::chrono::milliseconds lastLockPause{32};

const SystemCalls realCalls{
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); },
    [](int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); },
    [](int fd, struct stat* status) { return ::fstat(fd, status); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    [](int fd) { return ::fsync(fd); },
    [](int fd) { return ::close(fd); },
    [](const char* path, struct stat* status) { return ::lstat(path, status); },
    [](const char* path, char* buffer, size_t size) { return ::readlink(path, buffer, size); },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](const char* path) { return ::unlink(path); },
    [](const char* path, struct stat* status) { return ::stat(path, status); },
    [](int fd, int operation) { return ::flock(fd, operation); },
};

SystemCalls currentCalls = realCalls;
std::chrono::milliseconds currentLockPatience = defaultLockPatience;

IoError errorOf(int code) {
  return IoError{code, std::strerror(code)};
}
IoError lastSystemError() {
  return errorOf(errno);
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<IoError> readLink(const std::string& path, std::size_t sizeHint,
                                std::string& target) {
  target.resize(std::max<std::size_t>(sizeHint + 1, 256));
  for (;;) {
    const ssize_t length = currentCalls.readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return lastSystemError();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return std::nullopt;
    }
    target.resize(2 * target.size());  // it may have been cut: try again with more room
  }
}

FileIdentity identityOf(const struct stat& status) noexcept {
  return FileIdentity{true,
                      static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::int64_t>(status.st_size),
                      static_cast<std::int64_t>(status.st_mtim.tv_sec),
                      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// What stands at a path, in words, for a message that asks the user to move it.
const char* kindOf(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// The failure when something we may not remove stands where a file of ours belongs.
IoError inTheWay(const std::string& path, mode_t mode, std::string_view role) {
  return IoError{EEXIST, path + " is " + kindOf(mode) + " in the way of " + std::string(role) +
                             "; move it away or remove it"};
}

std::string hiddenBeside(const std::string& target, std::string_view suffix) {
  const std::size_t slash = target.rfind('/');
  std::string path = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  path += '.';
  path += baseNameOf(target);
  path += suffix;
  return path;
}

std::optional<IoError> writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = currentCalls.write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastSystemError();
    }
    if (written == 0) return errorOf(ENOSPC);
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// The temporary file that a replacement writes, and the lock file, beside `target`.
std::string temporaryPathFor(const std::string& target) {
  return hiddenBeside(target, ".tmp");
}
std::string lockPathFor(const std::string& target) {
  return hiddenBeside(target, ".lock");
}

// Follows the symbolic links at the end of `path` (links in the directories on the way are left
// to the kernel): `target` is the path it finally names, and `status` that file's lstat when it
// `exists`. A missing file, or a path through a non-directory, is no error.
std::optional<IoError> resolve(const std::string& path, std::string& target, struct stat& status,
                               bool& exists) {
  std::string current = path;
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    if (currentCalls.lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return lastSystemError();
      exists = false;
      target = std::move(current);
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      target = std::move(current);
      return std::nullopt;
    }
    std::string next;
    if (auto error = readLink(current, static_cast<std::size_t>(status.st_size), next)) {
      return error;
    }
    current = next.starts_with('/') ? next : directoryOf(current) + "/" + next;
  }
  return errorOf(ELOOP);
}

std::atomic<unsigned> forks{0};

void countFork() noexcept {
  forks.fetch_add(1, std::memory_order_relaxed);
}

// A number that changes in the child of every fork. Should the process not let us watch for
// forks, it changes at every call, and no descriptor is kept from one lock to the next.
unsigned forkGeneration() noexcept {
  static const bool watching = ::pthread_atfork(nullptr, nullptr, countFork) == 0;
  if (!watching) return forks.fetch_add(1, std::memory_order_relaxed) + 1;
  return forks.load(std::memory_order_relaxed);
}

// Removes what a crash left at the temporary path, a regular file or a symbolic link (removing
// a link leaves what it names alone). Anything else was put there by someone else, and stays.
std::optional<IoError> removeStaleTemporary(const std::string& temporary) {
  struct stat status {};
  if (currentCalls.lstat(temporary.c_str(), &status) != 0) {
    return errno == ENOENT ? std::nullopt : std::optional(lastSystemError());
  }
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    return inTheWay(temporary, status.st_mode, "its temporary file");
  }
  if (currentCalls.unlink(temporary.c_str()) != 0 && errno != ENOENT) return lastSystemError();
  return std::nullopt;
}

// Why the lock file at `path` could not be opened: something that is no lock file standing in
// its place, or else the system's reason.
IoError unopenableLock(const std::string& path) {
  const IoError error = lastSystemError();
  struct stat status {};
  if (currentCalls.lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return inTheWay(path, status.st_mode, "its lock file");
  }
  return error;
}

enum class LockTry { taken, held, failed };

LockTry tryLock(int fd) noexcept {
  for (;;) {
    if (currentCalls.flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::taken;
    if (errno != EINTR) return errno == EWOULDBLOCK ? LockTry::held : LockTry::failed;
  }
}

// "5.0 s"
std::string secondsText(std::chrono::milliseconds span) {
  const auto tenths = span.count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// Takes the lock on `fd`, the lock file at `lockPath` that guards `target`. While another holds
// it, tries again after short pauses for as long as the holder makes progress, which shows as a
// new version of `target`; after lockPatience() without one the holder counts as stuck.
std::optional<IoError> waitForLock(int fd, const std::string& lockPath, const std::string& target,
                                   const Writer::WaitObserver& onWait) {
  LockTry attempt = tryLock(fd);
  if (attempt == LockTry::taken) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begun = Clock::now();
  Clock::time_point progressed = begun;
  FileIdentity seen;
  if (identify(target, seen)) seen = {};
  std::chrono::milliseconds pause = firstLockPause;
  while (attempt == LockTry::held) {
    const Clock::time_point now = Clock::now();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - begun);
    if (onWait) onWait(waited);
    FileIdentity current;
    if (!identify(target, current) && current != seen) {
      seen = current;
      progressed = now;
    }
    if (now - progressed >= currentLockPatience) {
      return IoError{EWOULDBLOCK, "locked by another process: gave up waiting for " + lockPath +
                                      " after " + secondsText(waited)};
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(2 * pause, lastLockPause);
    attempt = tryLock(fd);
  }
  if (attempt == LockTry::taken) return std::nullopt;
  return lastSystemError();
}

}  // namespace

SystemCalls& systemCalls() noexcept {
  return currentCalls;
}
std::chrono::milliseconds& lockPatience() noexcept {
  return currentLockPatience;
}

std::optional<IoError> identify(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (currentCalls.stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return lastSystemError();
    identity = FileIdentity{};
    return std::nullopt;
  }
  identity = identityOf(status);
  return std::nullopt;
}

std::optional<IoError> readFile(const std::string& path, std::string& content,
                                FileVersion* version) {
  files::OpenedFile opened;
  if (auto error = files::readWholeFile(path, {.cap = listFileCap}, content, &opened)) return error;
  if (version != nullptr) *version = FileVersion{identityOf(opened.status), std::move(opened.fd)};
  return std::nullopt;
}

void Writer::setPath(std::string path) noexcept {
  unlock();
  forgetDescriptors();
  path_ = std::move(path);
  target_.clear();
}

// Another writer may remove a lock file that it made (when its write failed) while we wait on
// it; the lock we then get is on a file that no longer guards anything. So a lock counts only on
// a lock file that is still linked, and otherwise we start over. A changed target (the link at
// the path now names another file) starts over too, beside the new one.
std::optional<IoError> Writer::lock(FileIdentity& found, const WaitObserver& onWait) {
  unlock();
  if (path_.empty()) return errorOf(ENOENT);
  if (target_.empty()) {
    std::string target;
    if (auto error = lookAtFile(target)) return error;
    useTarget(std::move(target));
  }
  if (baseNameOf(target_).empty()) return errorOf(EISDIR);
  for (int attempt = 0; attempt < lockAttempts; ++attempt) {
    if (!lock_) {
      if (auto error = openLockFile()) return error;
    }
    if (auto error = waitForLock(lock_.get(), lockPath_, target_, onWait)) {
      unlock();
      return error;
    }
    hold_ = hold_ == Hold::made ? Hold::lockedMade : Hold::locked;
    struct stat held {};
    if (currentCalls.fstat(lock_.get(), &held) != 0) {
      IoError error = lastSystemError();
      unlock();
      return error;
    }
    if (held.st_nlink == 0) {
      forgetDescriptors();
      continue;
    }
    std::string target;
    if (auto error = lookAtFile(target)) {
      unlock();
      return error;
    }
    if (target != target_) {
      unlock();
      forgetDescriptors();
      useTarget(std::move(target));
      continue;
    }
    found = found_ ? identityOf(*found_) : FileIdentity{};
    return std::nullopt;
  }
  return errorOf(EAGAIN);
}

void Writer::useTarget(std::string target) noexcept {
  target_ = std::move(target);
  lockPath_ = lockPathFor(target_);
}

// Opens the lock file, and makes it when it is missing; a file made here goes again if the lock
// holder replaces nothing.
std::optional<IoError> Writer::openLockFile() {
  // O_NONBLOCK: opening a named pipe put in the lock file's place must not hang.
  constexpr int openFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < lockAttempts; ++attempt) {
    generation_ = forkGeneration();
    bool made = false;
    lock_ = Descriptor(currentCalls.open(lockPath_.c_str(), openFlags, 0));
    if (!lock_ && errno == ENOENT) {
      made = true;
      lock_ = Descriptor(
          currentCalls.open(lockPath_.c_str(), openFlags | O_CREAT | O_EXCL, newFileMode));
      if (!lock_ && errno == EEXIST) continue;  // made by another writer meanwhile: open that one
    }
    if (!lock_) return unopenableLock(lockPath_);
    struct stat status {};
    if (currentCalls.fstat(lock_.get(), &status) != 0) {
      const IoError error = lastSystemError();
      forgetDescriptors();
      return error;
    }
    if (!S_ISREG(status.st_mode)) {
      forgetDescriptors();
      return inTheWay(lockPath_, status.st_mode, "its lock file");
    }
    hold_ = made ? Hold::made : Hold::open;
    return std::nullopt;
  }
  return errorOf(EAGAIN);
}

// Looks at the file under the lock, with one lstat when the path is no symbolic link: what it
// is now tells whether it changed, which mode a replacement keeps, and which file the path
// names.
std::optional<IoError> Writer::lookAtFile(std::string& target) {
  bool exists = false;
  struct stat status {};
  if (auto error = resolve(path_, target, status, exists)) {
    error->reading = true;
    return error;
  }
  found_.reset();
  if (exists) found_ = status;
  return std::nullopt;
}

std::optional<IoError> Writer::replace(std::string_view content, Replacement& replacement) {
  if (!holdsLock()) return errorOf(ENOLCK);
  if (found_ && S_ISDIR(found_->st_mode)) return errorOf(EISDIR);
  const mode_t mode = found_ ? found_->st_mode & 07777 : newFileMode;

  // A temporary file left by a crash is ours to replace; O_EXCL and O_NOFOLLOW then make sure
  // we write into a file we just made, never through a link someone put there.
  const std::string temporary = temporaryPathFor(target_);
  const auto createTemporary = [&] {
    return Descriptor(currentCalls.open(
        temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  };
  Descriptor fd = createTemporary();
  if (!fd && errno == EEXIST) {
    if (auto error = removeStaleTemporary(temporary)) return error;
    fd = createTemporary();
  }
  if (!fd) return lastSystemError();
  struct stat status {};
  std::optional<IoError> error = writeAll(fd.get(), content);
  if (!error && currentCalls.fstat(fd.get(), &status) != 0) error = lastSystemError();
  // The creation mask may have taken bits of the mode.
  if (!error && (status.st_mode & 07777) != mode && currentCalls.fchmod(fd.get(), mode) != 0) {
    error = lastSystemError();
  }
  if (!error && currentCalls.fsync(fd.get()) != 0) error = lastSystemError();
  if (!error && currentCalls.rename(temporary.c_str(), target_.c_str()) != 0) {
    error = lastSystemError();
  }
  if (error) {
    fd = Descriptor();
    currentCalls.unlink(temporary.c_str());
    return error;
  }
  // The written file, held open, pins its inode (see FileVersion).
  replacement = Replacement{true, FileVersion{identityOf(status), std::move(fd)}};
  hold_ = Hold::locked;  // the lock file now guards a file we wrote: it stays
  return syncDirectory();
}

// Makes the rename durable. File systems that cannot sync a directory (EINVAL) need not.
std::optional<IoError> Writer::syncDirectory() {
  if (!directory_) {
    directory_ = Descriptor(
        currentCalls.open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory_) return lastSystemError();
  }
  if (currentCalls.fsync(directory_.get()) != 0 && errno != EINVAL) return lastSystemError();
  return std::nullopt;
}

void Writer::unlock() noexcept {
  if (generation_ != forkGeneration()) forgetDescriptors();
  switch (hold_) {
    case Hold::lockedMade:
      currentCalls.unlink(lockPath_.c_str());
      forgetDescriptors();
      break;
    case Hold::locked:
      currentCalls.flock(lock_.get(), LOCK_UN);
      hold_ = Hold::open;
      break;
    case Hold::closed:
    case Hold::open:
    case Hold::made:
      break;
  }
}

// Closes without unlocking: in a process that fork made, the lock file's descriptor is shared
// with the parent, and unlocking it would take the parent's lock away.
void Writer::forgetDescriptors() noexcept {
  lock_ = Descriptor();
  directory_ = Descriptor();
  hold_ = Hold::closed;
}

}  // namespace host::durable
