// openStandardStreams: open() gives the lowest free number, so each /dev/null opened while one of
// 0, 1 and 2 is closed lands on it.
#include <pelgrin/standard_streams.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelgrin {

Result<void> openStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return Error{ErrorKind::fileUnusable, "/dev/null", std::strerror(errno)};
    // Lower numbers are open by now, so it can only be this one; anything else is not ours.
    if (opened != stream) {
      ::close(opened);
      return Error{ErrorKind::fileUnusable, "/dev/null", "it did not open as a standard stream"};
    }
  }
  return {};
}

}  // namespace pelgrin
