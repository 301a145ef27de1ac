#include "tests/support/processes.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

namespace pelgrin::testing {

Pipe::Pipe() {
  if (::pipe2(ends_.data(), O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
}

Pipe::~Pipe() {
  closeReadEnd();
  closeWriteEnd();
}

void Pipe::closeEnd(int which) {
  if (ends_[which] >= 0) ::close(ends_[which]);
  ends_[which] = -1;
}

bool exitedCleanly(pid_t child) {
  int status = 0;
  pid_t waited = -1;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pelgrin::testing
