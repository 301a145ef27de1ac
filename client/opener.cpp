// startOpener: a double fork, so that the opener is nobody's child but init's (or the session's
// subreaper's) and the caller reaps only the short-lived middle process. Both forks are _Fork,
// which runs no atfork handlers, and the grandchild sheds everything of the caller's
// (descriptors, signal dispositions, mask, session) before it execs. A pipe tells the caller
// what happened: the errno of the step that failed, or, from the middle process, which watches
// the opener for the first openerWindow, how the opener ended within it and the end of what it
// wrote to its standard error. The pipe reads end of file once the opener has exec'd and the
// middle process has exited. The opener's standard error is a pipe that the middle process
// drains while it watches; what still holds it after that (an application the opener started)
// is handed to a drainer of its own (cat, to /dev/null), so that its writes never fail or wait.
#include <pelgrin/opener.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "client/descriptor.h"

extern char** environ;

namespace pelgrin {
namespace {

using client::Descriptor;

constexpr const char* defaultOpener = "xdg-open";

Error openerError(const std::string& program, int code) {
  std::string reason = std::strerror(code);
  if (code == ENOENT && program == defaultOpener) {
    reason += " (install xdg-utils, or name another opener in PELGRIN_OPENER)";
  }
  return Error{ErrorKind::openerFailed, program, std::move(reason)};
}

bool isExecutableFile(const std::string& path, int& code) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    code = errno;
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    code = EACCES;
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    code = errno;
    return false;
  }
  return true;
}

// The path execve needs: a name with a slash as it is, any other the first executable file of
// that name in $PATH, as execvp would find it. Searched before the fork, so that the children
// need not allocate.
std::optional<std::string> findProgram(const std::string& name, int& code) {
  code = ENOENT;
  if (name.find('/') != std::string::npos) {
    return isExecutableFile(name, code) ? std::optional(name) : std::nullopt;
  }
  const char* variable = std::getenv("PATH");
  const std::string_view search = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= search.size();) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    const std::string_view directory = search.substr(start, end - start);
    // An empty entry is the working directory.
    std::string candidate = directory.empty() ? name : std::string(directory) + "/" + name;
    int candidateCode = 0;
    if (isExecutableFile(candidate, candidateCode)) return candidate;
    // A file found but not executable says more than the names not found.
    if (candidateCode == EACCES) code = EACCES;
    start = end + 1;
  }
  return std::nullopt;
}

// What the children tell the caller through the pipe.
struct Report {
  enum Kind : int { startFailed = 1, ended = 2 } kind;
  int value;  // the errno of the step that failed, or the opener's wait status
};

// The end of the opener's standard error that is kept, for the message of its failure.
constexpr std::size_t errorTail = 4096;

// Tells the caller why a child gave up, and ends the child. Async-signal-safe.
[[noreturn]] void reportAndExit(int report, int code) {
  const Report told{Report::startFailed, code};
  [[maybe_unused]] const ssize_t written = ::write(report, &told, sizeof told);
  ::_exit(127);
}

// Closes every descriptor from `first` on but `kept` (none when it is below `first`).
// Async-signal-safe.
void closeFrom(int first, int kept) {
  const auto closeRange = [](int low, int high) {
    if (low > high) return;
    if (::close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) == 0) return;
    // A kernel without close_range: every number up to the process's limit.
    rlimit limit{};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (int fd = low; fd <= high && static_cast<rlim_t>(fd) < most; ++fd) ::close(fd);
  };
  if (kept < first) return closeRange(first, std::numeric_limits<int>::max());
  closeRange(first, kept - 1);
  closeRange(kept + 1, std::numeric_limits<int>::max());
}

// Drains the rest of the opener's standard error, in a process of its own, until every program
// holding it has closed it: cat with its output on /dev/null, or this process itself when there
// is no cat. Async-signal-safe.
void handOffErrors(int errors, int nullDevice) {
  const pid_t drainer = ::_Fork();
  if (drainer != 0) return;
  ::setsid();
  if (::dup2(errors, STDIN_FILENO) < 0 || ::dup2(nullDevice, STDOUT_FILENO) < 0 ||
      ::dup2(nullDevice, STDERR_FILENO) < 0) {
    ::_exit(0);
  }
  closeFrom(3, -1);
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) & ~O_NONBLOCK);
  char* const argv[] = {const_cast<char*>("cat"), nullptr};
  for (const char* cat : {"/usr/bin/cat", "/bin/cat"}) ::execve(cat, argv, environ);
  char buffer[4096];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) != 0) {
  }
  ::_exit(0);
}

// The end of what the opener wrote to its standard error, as the middle process keeps it.
struct ErrorTail {
  char text[2 * errorTail];
  std::size_t size = 0;
  bool ended = false;  // every writer has closed the pipe

  // Takes in what the pipe holds now, without waiting. Async-signal-safe.
  void drain(int errors) {
    while (!ended) {
      const ssize_t got = ::read(errors, text + size, sizeof text - size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;  // EAGAIN: nothing more for now
      if (got == 0) ended = true;
      size += static_cast<std::size_t>(got);
      if (size > errorTail) {
        std::memmove(text, text + size - errorTail, errorTail);
        size = errorTail;
      }
    }
  }
};

// In the middle process: waits up to openerWindow for the opener to end, draining its standard
// error meanwhile, and tells how it ended, with the end of what it wrote, when it did.
// Async-signal-safe.
[[noreturn]] void watchOpener(pid_t opener, int report, int errors, int nullDevice) {
  ::fcntl(errors, F_SETFL, ::fcntl(errors, F_GETFL) | O_NONBLOCK);
  ErrorTail tail;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const long windowMilliseconds = std::chrono::milliseconds(openerWindow).count();
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(opener, &status, WNOHANG);
    if (ended == opener) {
      tail.drain(errors);
      const Report told{Report::ended, status};
      const std::uint32_t size = static_cast<std::uint32_t>(tail.size);
      [[maybe_unused]] ssize_t written = ::write(report, &told, sizeof told);
      written = ::write(report, &size, sizeof size);
      written = ::write(report, tail.text, tail.size);
      break;
    }
    if (ended < 0) break;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long passed =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (passed > windowMilliseconds) break;
    // Woken by what the opener writes, or at the next look at whether it ended.
    pollfd pipe{errors, POLLIN, 0};
    if (::poll(&pipe, tail.ended ? 0 : 1, 20) > 0) tail.drain(errors);
  }
  if (!tail.ended) handOffErrors(errors, nullDevice);
  ::_exit(0);
}

// Every signal back at its default disposition. Those that cannot be changed (SIGKILL, SIGSTOP,
// the threads library's own) refuse, which is as it should be. Async-signal-safe.
void defaultEverySignal() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The opener itself, in the grandchild: a stranger to the caller, holding nothing of it but its
// environment and working directory. Async-signal-safe.
// Its standard error is `errors`, the others /dev/null.
[[noreturn]] void execOpener(const char* path, char* const argv[], int nullDevice, int errors,
                             int report) {
  // Above the standard streams first, which the caller may have had closed, so that putting
  // /dev/null there overwrites none.
  report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) ::_exit(127);
  nullDevice = ::fcntl(nullDevice, F_DUPFD_CLOEXEC, 3);
  if (nullDevice < 0) reportAndExit(report, errno);
  errors = ::fcntl(errors, F_DUPFD_CLOEXEC, 3);
  if (errors < 0) reportAndExit(report, errno);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) {
    if (::dup2(nullDevice, stream) < 0) reportAndExit(report, errno);
  }
  if (::dup2(errors, STDERR_FILENO) < 0) reportAndExit(report, errno);
  closeFrom(3, report);
  ::setsid();
  defaultEverySignal();
  ::execve(path, argv, environ);
  reportAndExit(report, errno);
}

// Reaps the middle process. ECHILD (a caller that ignores SIGCHLD has nothing to reap) is fine.
void reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads `size` bytes into `into`; false when the pipe ended before.
bool readWhole(int from, void* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(from, static_cast<char*>(into) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// What the children reported; nothing when the opener runs on past the window.
struct Told {
  Report report;
  std::string errors;  // the end of the opener's standard error, when it ended
};

std::optional<Told> readReport(int report) {
  Told told{};
  if (!readWhole(report, &told.report, sizeof told.report)) return std::nullopt;
  std::uint32_t size = 0;
  if (told.report.kind == Report::ended && readWhole(report, &size, sizeof size) &&
      size <= errorTail) {
    told.errors.resize(size);
    if (!readWhole(report, told.errors.data(), size)) told.errors.clear();
  }
  return told;
}

// The last line the opener wrote to its standard error, if any.
std::string lastErrorLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t lineStart = text.rfind('\n');
  return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

// Why an opener that ended within the window failed; nothing when it succeeded.
std::optional<std::string> endingFailure(int status, const std::string& errors) {
  std::string reason;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    reason = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    reason = "ended by signal " +
             (name != nullptr ? std::string("SIG") + name : std::to_string(WTERMSIG(status)));
  } else {
    return std::nullopt;
  }
  if (const std::string said = lastErrorLine(errors); !said.empty()) reason += ": " + said;
  return reason;
}

}  // namespace

std::optional<std::string> commandRefusal(std::string_view command) {
  if (command.empty()) return "the command is empty";
  const std::size_t nul = command.find('\0');
  if (nul != std::string_view::npos) {
    return "the command \"" + std::string(command.substr(0, nul)) +
           "\" is followed by a NUL character, which no program can be given";
  }
  if (command.starts_with('-')) {
    return "the command \"" + std::string(command) + "\" would be read as an option";
  }
  return std::nullopt;
}

std::string openerProgram() {
  const char* chosen = std::getenv("PELGRIN_OPENER");
  return chosen != nullptr && *chosen != '\0' ? chosen : defaultOpener;
}

Result<void> startOpener(std::string_view command) {
  std::string program = openerProgram();
  // A list file is anyone's to edit, and what it holds must not choose how the opener runs.
  if (std::optional<std::string> refusal = commandRefusal(command)) {
    return Error{ErrorKind::openerFailed, program, std::move(*refusal)};
  }
  int code = 0;
  std::optional<std::string> path = findProgram(program, code);
  if (!path) return openerError(program, code);

  std::string argument(command);
  const std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
  const Descriptor nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nullDevice.get() < 0) return openerError(program, errno);
  int errorEnds[2];
  if (::pipe2(errorEnds, O_CLOEXEC) != 0) return openerError(program, errno);
  const Descriptor errorsRead(errorEnds[0]);
  Descriptor errorsWrite(errorEnds[1]);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return openerError(program, errno);
  const Descriptor reading(ends[0]);
  Descriptor writing(ends[1]);

  // _Fork, not fork: other libraries' atfork handlers are not for a process that only execs.
  const pid_t child = ::_Fork();
  if (child < 0) return openerError(program, errno);
  if (child == 0) {
    // A caller that ignores SIGCHLD would have the opener reaped before it is watched.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &standard, nullptr);
    const pid_t grandchild = ::_Fork();
    if (grandchild == 0) {
      execOpener(path->c_str(), argv.data(), nullDevice.get(), errorsWrite.get(), writing.get());
    }
    if (grandchild < 0) reportAndExit(writing.get(), errno);
    ::close(errorsWrite.get());  // the opener's alone, so that the pipe ends when it does
    watchOpener(grandchild, writing.get(), errorsRead.get(), nullDevice.get());
  }
  writing.reset();
  errorsWrite.reset();
  const std::optional<Told> told = readReport(reading.get());
  reap(child);
  if (!told) return {};
  if (told->report.kind == Report::startFailed) return openerError(program, told->report.value);
  if (std::optional<std::string> failure = endingFailure(told->report.value, told->errors)) {
    return Error{ErrorKind::openerFailed, "", program + " " + *failure};
  }
  return {};
}

}  // namespace pelgrin
