// Whole-file reads, atomic and durable file replacement, and the lock that writers take around
// it, over POSIX calls. Every call goes through the SystemCalls table; errno is taken right after
// the call that failed, before any clean-up can change it.
#include "hostplatform/services/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace host::durable {
namespace {

constexpr int maxLinkHops = 40;  // as the kernel allows when it follows links itself
constexpr std::size_t tailChunk = 16 * 1024;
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
    [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); },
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

// The mode that the new file takes: the old file's, or 0600 when there is none.
std::optional<IoError> modeForReplacing(const std::string& target, mode_t& mode) {
  struct stat status {};
  if (currentCalls.lstat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) return lastSystemError();
    mode = newFileMode;
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) return errorOf(EISDIR);
  mode = status.st_mode & 07777;
  return std::nullopt;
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

// Writes, syncs and closes the temporary file, and takes the version it holds; on a failure the
// caller removes it.
std::optional<IoError> fillTemporaryFile(int fd, std::string_view content, mode_t mode,
                                         FileVersion& version) {
  std::optional<IoError> error;
  if (currentCalls.fchmod(fd, mode) != 0) error = lastSystemError();
  if (!error) error = writeAll(fd, content);
  if (!error && currentCalls.fsync(fd) != 0) error = lastSystemError();
  struct stat status {};
  if (!error && currentCalls.fstat(fd, &status) != 0) error = lastSystemError();
  if (!error) {
    version.identity = identityOf(status);
    version.pin = Descriptor(currentCalls.dup(fd));
    if (!version.pin) error = lastSystemError();
  }
  // close can report a failed write-back too; its error counts unless an earlier one does.
  if (currentCalls.close(fd) != 0 && !error) error = lastSystemError();
  return error;
}

// Makes the rename durable. File systems that cannot sync a directory (EINVAL) need not.
std::optional<IoError> syncDirectory(const std::string& directory) {
  const int fd = currentCalls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return lastSystemError();
  std::optional<IoError> error;
  if (currentCalls.fsync(fd) != 0 && errno != EINVAL) error = lastSystemError();
  currentCalls.close(fd);
  return error;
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
                                   const ReplacementLock::WaitObserver& onWait) {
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

// Reads the size fstat gave in place, then whatever the file grew by since in small chunks; a
// file that shrank is cut to what was read.
std::optional<IoError> readWhole(int fd, std::size_t expected, std::string& content) {
  content.resize(expected);
  std::size_t used = 0;
  std::array<char, tailChunk> tail;
  for (;;) {
    const bool inPlace = used < expected;
    const ssize_t got = currentCalls.read(fd, inPlace ? content.data() + used : tail.data(),
                                          inPlace ? expected - used : tail.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastSystemError();
    if (got == 0) break;
    if (inPlace) {
      used += static_cast<std::size_t>(got);
    } else {
      content.append(tail.data(), static_cast<std::size_t>(got));
    }
  }
  if (used < expected) content.resize(used);
  return std::nullopt;
}

}  // namespace

SystemCalls& systemCalls() noexcept {
  return currentCalls;
}
std::chrono::milliseconds& lockPatience() noexcept {
  return currentLockPatience;
}
const SystemCalls& realSystemCalls() noexcept {
  return realCalls;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Descriptor old(std::move(*this));
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) currentCalls.close(fd_);
}

std::string temporaryPathFor(const std::string& target) {
  return hiddenBeside(target, ".tmp");
}

std::string lockPathFor(const std::string& target) {
  return hiddenBeside(target, ".lock");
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
  content.clear();
  // O_NONBLOCK: opening a FIFO must not hang; it is refused below as not a regular file.
  Descriptor fd(currentCalls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (!fd) return lastSystemError();
  std::optional<IoError> error;
  struct stat status {};
  if (currentCalls.fstat(fd.get(), &status) != 0) {
    error = lastSystemError();
  } else if (S_ISDIR(status.st_mode)) {
    error = errorOf(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    error = IoError{EINVAL, "Not a regular file"};
  } else {
    error = readWhole(fd.get(), static_cast<std::size_t>(status.st_size), content);
  }
  if (error) {
    content.clear();
    return error;
  }
  if (version != nullptr) *version = FileVersion{identityOf(status), std::move(fd)};
  return std::nullopt;
}

std::optional<IoError> resolveLinks(const std::string& path, std::string& resolved) {
  std::string current = path;
  // Links in the directories on the way are left to the kernel.
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    struct stat status {};
    if (currentCalls.lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      resolved = std::move(current);
      return std::nullopt;
    }
    std::string target;
    if (auto error = readLink(current, static_cast<std::size_t>(status.st_size), target)) {
      return error;
    }
    current = target.starts_with('/') ? target : directoryOf(current) + "/" + target;
  }
  return errorOf(ELOOP);
}

std::optional<IoError> replaceFile(const std::string& path, std::string_view content,
                                   Replacement* replacement) {
  if (path.empty()) return errorOf(ENOENT);
  std::string target;
  if (auto error = resolveLinks(path, target)) return error;
  if (baseNameOf(target).empty()) return errorOf(EISDIR);
  mode_t mode = newFileMode;
  if (auto error = modeForReplacing(target, mode)) return error;

  // A temporary file left by a crash is ours to replace; O_EXCL and O_NOFOLLOW then make sure
  // we write into a file we just made, never through a link someone put there.
  const std::string temporary = temporaryPathFor(target);
  const auto createTemporary = [&] {
    return currentCalls.open(temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, newFileMode);
  };
  int fd = createTemporary();
  if (fd < 0 && errno == EEXIST) {
    if (auto error = removeStaleTemporary(temporary)) return error;
    fd = createTemporary();
  }
  if (fd < 0) return lastSystemError();
  FileVersion written;
  std::optional<IoError> error = fillTemporaryFile(fd, content, mode, written);
  if (!error && currentCalls.rename(temporary.c_str(), target.c_str()) != 0) {
    error = lastSystemError();
  }
  if (error) {
    currentCalls.unlink(temporary.c_str());
    return error;
  }
  if (replacement != nullptr) *replacement = Replacement{true, std::move(written)};
  return syncDirectory(directoryOf(target));
}

// Another writer may remove a lock file that it made (see removeIfCreated) while we wait on it;
// the lock we then get is on a file that no longer guards anything. So a lock counts only when
// the path still names the very file locked, and otherwise we start over. The descriptor keeps
// the file's inode alive, so its number cannot meanwhile pass to a new lock file.
std::optional<IoError> ReplacementLock::acquire(const std::string& target, ReplacementLock& lock,
                                                const WaitObserver& onWait) {
  if (target.empty()) return errorOf(ENOENT);
  if (baseNameOf(target).empty()) return errorOf(EISDIR);
  const std::string path = lockPathFor(target);
  // O_NONBLOCK: opening a named pipe put in the lock file's place must not hang.
  constexpr int openFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < lockAttempts; ++attempt) {
    // The lock file is usually there already: open it, and make it only when it is missing.
    bool created = false;
    Descriptor fd(currentCalls.open(path.c_str(), openFlags, 0));
    if (!fd && errno == ENOENT) {
      created = true;
      fd = Descriptor(currentCalls.open(path.c_str(), openFlags | O_CREAT | O_EXCL, newFileMode));
      if (!fd && errno == EEXIST) continue;  // made by another writer meanwhile: open that one
    }
    if (!fd) return unopenableLock(path);
    // On a failure from here on, a lock file we made goes again.
    const auto failed = [&](IoError error) {
      if (created) currentCalls.unlink(path.c_str());
      return error;
    };
    struct stat held {};
    if (currentCalls.fstat(fd.get(), &held) != 0) return failed(lastSystemError());
    if (!S_ISREG(held.st_mode)) return inTheWay(path, held.st_mode, "its lock file");
    if (auto error = waitForLock(fd.get(), path, target, onWait)) return failed(*error);
    struct stat named {};
    if (currentCalls.lstat(path.c_str(), &named) != 0) {
      if (errno == ENOENT) continue;
      return failed(lastSystemError());
    }
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) continue;
    lock.path_ = path;
    lock.descriptor_ = std::move(fd);
    lock.created_ = created;
    return std::nullopt;
  }
  return errorOf(EAGAIN);
}

void ReplacementLock::removeIfCreated() noexcept {
  if (!created_ || !descriptor_) return;
  currentCalls.unlink(path_.c_str());
  created_ = false;
}

}  // namespace host::durable
