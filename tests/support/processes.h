// Child processes of a test and the pipes that it talks to them through. A forked child leaves
// through _exit, never through the test framework's tear-down, and dies with the test process.
#pragma once

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace pelgrin::testing {

// A pipe whose ends close when it goes (and are closed across exec). Throws when none can be
// made.
class Pipe {
 public:
  Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeReadEnd() { closeEnd(0); }
  void closeWriteEnd() { closeEnd(1); }

 private:
  void closeEnd(int which);

  std::array<int, 2> ends_{-1, -1};
};

// Runs `body` in a child process, which ends with the status that body returns (1 when it
// throws) and never returns here. Gives the child's id, or -1 when fork failed.
template <class Body>
pid_t forkChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  return child;
}

// Waits for the child; whether it ran to its end with status 0.
bool exitedCleanly(pid_t child);

}  // namespace pelgrin::testing
