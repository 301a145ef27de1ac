// Whole-file reads and atomic, durable file replacement over POSIX calls. Every call goes
// through the SystemCalls table; errno is taken right after the call that failed, before any
// clean-up can change it.
#include "host/services/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host::durable {
namespace {

constexpr int maxLinkHops = 40;  // as the kernel allows when it follows links itself
constexpr std::size_t readChunk = 1 << 20;
constexpr mode_t newFileMode = 0600;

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
};

SystemCalls currentCalls = realCalls;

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

// Follows symbolic links at the end of `path` to the file they finally name, which need not
// exist. Links in the directories on the way are left to the kernel.
std::optional<IoError> resolveLinks(const std::string& path, std::string& resolved) {
  std::string current = path;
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

// Writes, syncs and closes the temporary file; on a failure the caller removes it.
std::optional<IoError> fillTemporaryFile(int fd, std::string_view content, mode_t mode) {
  std::optional<IoError> error;
  if (currentCalls.fchmod(fd, mode) != 0) error = lastSystemError();
  if (!error) error = writeAll(fd, content);
  if (!error && currentCalls.fsync(fd) != 0) error = lastSystemError();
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

}  // namespace

SystemCalls& systemCalls() noexcept {
  return currentCalls;
}
const SystemCalls& realSystemCalls() noexcept {
  return realCalls;
}

std::string temporaryPathFor(const std::string& target) {
  const std::string name = "." + baseNameOf(target) + ".tmp";
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? name : target.substr(0, slash + 1) + name;
}

std::optional<IoError> readFile(const std::string& path, std::string& content) {
  content.clear();
  // O_NONBLOCK: opening a FIFO must not hang; it is refused below as not a regular file.
  const int fd = currentCalls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return lastSystemError();
  std::optional<IoError> error;
  struct stat status {};
  if (currentCalls.fstat(fd, &status) != 0) {
    error = lastSystemError();
  } else if (S_ISDIR(status.st_mode)) {
    error = errorOf(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    error = IoError{EINVAL, "Not a regular file"};
  } else {
    content.reserve(static_cast<std::size_t>(status.st_size));
    for (;;) {
      const std::size_t used = content.size();
      content.resize(used + readChunk);
      const ssize_t got = currentCalls.read(fd, content.data() + used, readChunk);
      content.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = lastSystemError();
      break;
    }
  }
  currentCalls.close(fd);
  if (error) content.clear();
  return error;
}

std::optional<IoError> replaceFile(const std::string& path, std::string_view content) {
  if (path.empty()) return errorOf(ENOENT);
  std::string target;
  if (auto error = resolveLinks(path, target)) return error;
  if (baseNameOf(target).empty()) return errorOf(EISDIR);
  mode_t mode = newFileMode;
  if (auto error = modeForReplacing(target, mode)) return error;

  // A temporary file left by a crash is ours to replace; O_EXCL and O_NOFOLLOW then make sure
  // we write into a file we just made, never through a link someone put there.
  const std::string temporary = temporaryPathFor(target);
  currentCalls.unlink(temporary.c_str());
  const int fd = currentCalls.open(
      temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, newFileMode);
  if (fd < 0) return lastSystemError();
  std::optional<IoError> error = fillTemporaryFile(fd, content, mode);
  if (!error && currentCalls.rename(temporary.c_str(), target.c_str()) != 0) {
    error = lastSystemError();
  }
  if (error) {
    currentCalls.unlink(temporary.c_str());
    return error;
  }
  return syncDirectory(directoryOf(target));
}

}  // namespace host::durable
