// Opened with O_NONBLOCK, so that a named pipe without a writer does not hold the open, and
// looked at before it is read.
#include <pelgrin/small_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "client/calls.h"

namespace pelgrin {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& file, std::string reason) {
  throw Failure(Error{ErrorKind::readFailed, file.string(), std::move(reason)});
}

std::string tooLarge(std::size_t cap) {
  std::string reason = "larger than ";
  reason += std::to_string(cap);
  reason += " bytes";
  return reason;
}

// Closes its descriptor on leaving scope, also when refuse or fail throw; a negative one from a
// failed open is left alone.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::optional<std::string>> readSmallFile(const std::filesystem::path& file,
                                                 std::size_t cap) {
  return client::runCall([&]() -> std::optional<std::string> {
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
      // A missing file, or a path through something that is not a directory, is no file rather
      // than a failure.
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      refuse(file, std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) refuse(file, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) refuse(file, "not a regular file");
    // Checked before the buffer is made, so a huge file costs no huge allocation.
    if (static_cast<std::uint64_t>(status.st_size) > cap) {
      refuse(file, tooLarge(cap));
    }
    // One byte more than the cap tells a file that grew meanwhile.
    std::string text(cap + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
      const ssize_t got = ::read(fd.get(), text.data() + used, text.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) refuse(file, std::strerror(errno));
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    // Example: cap 256, a 200-byte file grown to 300 after fstat fills 257 bytes and is refused.
    if (used > cap) refuse(file, tooLarge(cap));
    text.resize(used);
    return text;
  });
}

Result<void> replaceSmallFile(const std::filesystem::path& file, std::string_view text) {
  return client::runCall([&] {
    std::filesystem::path temporary = file;
    temporary += ".new";
    // The error number is passed in because unlink may change errno; the failure names the target,
    // not the temporary.
    const auto fail = [&](int error) {
      ::unlink(temporary.c_str());
      throw Failure(Error{ErrorKind::writeFailed, file.string(), std::strerror(error)});
    };
    {
      const Descriptor fd(
          ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (fd.get() < 0) fail(errno);
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t wrote = ::write(fd.get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(errno);
        done += static_cast<std::size_t>(wrote);
      }
      // Flushed, and the descriptor closed at the block's end, before the rename, so the content
      // is on disk before the name points at it.
      if (::fsync(fd.get()) != 0) fail(errno);
    }
    // rename replaces the target in one step within its directory, so a reader sees the old or the
    // new text.
    if (::rename(temporary.c_str(), file.c_str()) != 0) fail(errno);
  });
}

}  // namespace pelgrin
