// The whole-file reader over the file layer's table of system calls.
#include "hostplatform/services/whole_file.h"

#include <fcntl.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace host::files {
namespace {

using durable::IoError;

constexpr std::size_t chunk = 16 * 1024;

IoError systemError(int code) {
  return IoError{code, std::strerror(code), true};
}

IoError tooLarge(std::size_t cap) {
  const bool mebibytes = cap >= (1u << 20) && cap % (1u << 20) == 0;
  return IoError{EFBIG,
                 std::string(std::strerror(EFBIG)) + " (more than " +
                     std::to_string(mebibytes ? cap >> 20 : cap) + (mebibytes ? " MiB" : " bytes") +
                     ")",
                 true};
}

// Waits until the pipe has something to read, or its writer is gone.
std::optional<IoError> awaitPipe(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return systemError(errno);
  }
  return std::nullopt;
}

// Reads the size fstat gave in place, then whatever the file grew by since (or a pipe gives) in
// chunks, up to the cap; a file that shrank is cut to what was read.
std::optional<IoError> readAll(int fd, std::size_t expected, bool pipe, std::size_t cap,
                               std::string& content) {
  const durable::SystemCalls& calls = durable::systemCalls();
  content.resize(expected);
  std::size_t used = 0;
  std::array<char, chunk> tail;
  for (bool first = true;; first = false) {
    const bool inPlace = used < expected;
    const ssize_t got = calls.read(fd, inPlace ? content.data() + used : tail.data(),
                                   inPlace ? expected - used : tail.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && pipe && errno == EAGAIN) {
      if (std::optional<IoError> error = awaitPipe(fd)) return error;
      continue;
    }
    if (got < 0) return systemError(errno);
    if (got == 0) {
      // A named pipe opened without blocking reads its end at once when no one writes to it.
      if (pipe && first) return IoError{EINVAL, "a named pipe that no program writes to", true};
      break;
    }
    if (inPlace) {
      used += static_cast<std::size_t>(got);
    } else {
      if (content.size() + static_cast<std::size_t>(got) > cap) return tooLarge(cap);
      content.append(tail.data(), static_cast<std::size_t>(got));
    }
  }
  if (used < expected) content.resize(used);
  return std::nullopt;
}

}  // namespace

std::optional<IoError> readWholeFile(const std::string& path, const ReadRules& rules,
                                     std::string& content, OpenedFile* opened) {
  content.clear();
  const durable::SystemCalls& calls = durable::systemCalls();
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  Descriptor fd(calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (!fd) return systemError(errno);
  struct stat status {};
  if (calls.fstat(fd.get(), &status) != 0) return systemError(errno);
  const bool pipe = S_ISFIFO(status.st_mode);
  std::optional<IoError> error;
  if (S_ISDIR(status.st_mode)) {
    error = systemError(EISDIR);
  } else if (!S_ISREG(status.st_mode) && !(pipe && rules.pipes)) {
    error = IoError{EINVAL, "Not a regular file", true};
  } else if (!pipe && static_cast<std::uint64_t>(status.st_size) > rules.cap) {
    error = tooLarge(rules.cap);
  } else {
    error = readAll(fd.get(), pipe ? 0 : static_cast<std::size_t>(status.st_size), pipe, rules.cap,
                    content);
  }
  if (error) {
    content.clear();
    return error;
  }
  if (opened != nullptr) *opened = OpenedFile{std::move(fd), status};
  return std::nullopt;
}

}  // namespace host::files
