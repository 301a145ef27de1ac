// The file reader over the file layer's table of system calls.
#include "hostplatform/services/whole_file.h"

#include <fcntl.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host::files {
namespace {

using durable::IoError;
using namespace std::chrono_literals;

constexpr std::size_t chunk = 16 * 1024;

std::chrono::milliseconds currentPipePatience = 5s;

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

IoError stalledPipe() {
  const auto patience = currentPipePatience.count();
  const bool seconds = patience % 1000 == 0;
  return IoError{ETIMEDOUT,
                 "a pipe that gave nothing for " +
                     std::to_string(seconds ? patience / 1000 : patience) +
                     (seconds ? " seconds" : " ms"),
                 true};
}

// Waits until the pipe has something to read or its writer is gone, at most pipePatience().
std::optional<IoError> awaitPipe(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  const auto patience = static_cast<int>(currentPipePatience.count());
  for (;;) {
    const int ready = ::poll(&wanted, 1, patience);
    if (ready > 0) return std::nullopt;
    if (ready == 0) return stalledPipe();
    if (errno != EINTR) return systemError(errno);
  }
}

// One read into `buffer`. A pipe with nothing to read yet is waited for; `waited` tells that it
// was, so that its end is not taken for a pipe that no one writes to. 0 at the end.
std::optional<IoError> readSome(int fd, bool pipe, char* buffer, std::size_t size, std::size_t& got,
                                bool& waited) {
  const durable::SystemCalls& calls = durable::systemCalls();
  for (;;) {
    const ssize_t read = calls.read(fd, buffer, size);
    if (read >= 0) {
      got = static_cast<std::size_t>(read);
      return std::nullopt;
    }
    if (errno == EINTR) continue;
    if (!pipe || errno != EAGAIN) return systemError(errno);
    if (std::optional<IoError> error = awaitPipe(fd)) return error;
    waited = true;
  }
}

// A named pipe opened without blocking reads its end at once when no one writes to it.
IoError noWriter() {
  return IoError{EINVAL, "a named pipe that no program writes to", true};
}

// Opens the file and refuses it by type or size before anything is read.
std::optional<IoError> openChecked(const std::string& path, const ReadRules& rules, Descriptor& fd,
                                   struct stat& status) {
  const durable::SystemCalls& calls = durable::systemCalls();
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  fd = Descriptor(calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (!fd) return systemError(errno);
  if (calls.fstat(fd.get(), &status) != 0) return systemError(errno);
  const bool pipe = S_ISFIFO(status.st_mode);
  if (S_ISDIR(status.st_mode)) return systemError(EISDIR);
  if (!S_ISREG(status.st_mode) && !(pipe && rules.pipes)) {
    return IoError{EINVAL, "Not a regular file", true};
  }
  if (!pipe && static_cast<std::uint64_t>(status.st_size) > rules.cap) return tooLarge(rules.cap);
  return std::nullopt;
}

// Reads the size fstat gave in place, then whatever the file grew by since (or a pipe gives) in
// chunks, up to the cap; a file that shrank is cut to what was read.
std::optional<IoError> readAll(int fd, std::size_t expected, bool pipe, std::size_t cap,
                               std::string& content) {
  content.resize(expected);
  std::size_t used = 0;
  bool waited = false;
  std::array<char, chunk> tail;
  for (bool first = true;; first = false) {
    const bool inPlace = used < expected;
    std::size_t got = 0;
    if (std::optional<IoError> error =
            readSome(fd, pipe, inPlace ? content.data() + used : tail.data(),
                     inPlace ? expected - used : tail.size(), got, waited)) {
      return error;
    }
    if (got == 0) {
      if (pipe && first && !waited) return noWriter();
      break;
    }
    if (inPlace) {
      used += got;
    } else {
      if (content.size() + got > cap) return tooLarge(cap);
      content.append(tail.data(), got);
    }
  }
  if (used < expected) content.resize(used);
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds& pipePatience() noexcept {
  return currentPipePatience;
}

std::optional<IoError> readWholeFile(const std::string& path, const ReadRules& rules,
                                     std::string& content, OpenedFile* opened) {
  content.clear();
  Descriptor fd;
  struct stat status {};
  std::optional<IoError> error = openChecked(path, rules, fd, status);
  if (!error) {
    const bool pipe = S_ISFIFO(status.st_mode);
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

std::optional<IoError> readInChunks(const std::string& path, const ReadRules& rules,
                                    std::size_t chunkSize, const ChunkTaker& take) {
  Descriptor fd;
  struct stat status {};
  if (std::optional<IoError> error = openChecked(path, rules, fd, status)) return error;
  const bool pipe = S_ISFIFO(status.st_mode);
  std::vector<char> buffer(chunkSize);
  std::size_t total = 0;
  bool waited = false;
  for (bool first = true;; first = false) {
    std::size_t got = 0;
    if (std::optional<IoError> error =
            readSome(fd.get(), pipe, buffer.data(), buffer.size(), got, waited)) {
      return error;
    }
    if (got == 0) return pipe && first && !waited ? std::optional(noWriter()) : std::nullopt;
    total += got;
    if (total > rules.cap) return tooLarge(rules.cap);
    if (!take(std::string_view(buffer.data(), got))) return std::nullopt;
  }
}

}  // namespace host::files
