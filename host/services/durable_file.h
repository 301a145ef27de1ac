// Whole-file reads and atomic, durable replacement of a file: the only file I/O of ConfigFile.
// Every system call goes through SystemCalls, one table of function pointers, so that a test
// can make any of them fail (a full disk, an I/O error) and see what the caller does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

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
};

// The table in use. Tests may replace entries and must put the old table back.
SystemCalls& systemCalls() noexcept;
// The table of the real system calls.
const SystemCalls& realSystemCalls() noexcept;

struct IoError {
  int code = 0;        // errno
  std::string reason;  // as strerror gives it
};

// The file's content. A missing file is an error with code ENOENT.
std::optional<IoError> readFile(const std::string& path, std::string& content);

// Replaces the file at `path` with `content`: writes the temporary file ".<name>.tmp" beside
// it, syncs it, renames it over the file and syncs the directory. A symbolic link at `path` is
// followed, so the file it points to is replaced and the link stays. The file keeps its mode; a
// new one gets 0600. Until the rename the old file is untouched, and on a failure before it the
// temporary file is removed. A crash leaves at most that one temporary file, which the next
// replacement overwrites.
std::optional<IoError> replaceFile(const std::string& path, std::string_view content);

// The name of the temporary file that replaceFile writes for `target` (a path that is not a
// symbolic link).
std::string temporaryPathFor(const std::string& target);

}  // namespace host::durable
