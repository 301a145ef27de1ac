// startOpener: a double fork, so that the opener is nobody's child but init's (or the session's
// subreaper's) and the caller reaps only the short-lived middle process. Both forks are _Fork,
// which runs no atfork handlers, and the grandchild sheds everything of the caller's
// (descriptors, signal dispositions, mask, session) before it execs. A pipe tells the caller
// what happened: the errno of the step that failed, or, from the middle process, which watches
// the opener for the first openerWindow, how the opener ended within it. The pipe reads end of
// file once the opener has exec'd and the middle process has exited.
#include <pelgrin/opener.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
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

// The most of the opener's standard error that is kept, for the message of its failure; writes
// past it fail, and a long-lived opener's output costs no more.
constexpr off_t openerErrorCapacity = 4096;

// Tells the caller why a child gave up, and ends the child. Async-signal-safe.
[[noreturn]] void reportAndExit(int report, int code) {
  const Report told{Report::startFailed, code};
  [[maybe_unused]] const ssize_t written = ::write(report, &told, sizeof told);
  ::_exit(127);
}

// In the middle process: waits up to openerWindow for the opener to end, and tells how it did
// when it did. Async-signal-safe.
[[noreturn]] void watchOpener(pid_t opener, int report) {
  constexpr long stepNanoseconds = 20'000'000;
  const long steps = std::chrono::nanoseconds(openerWindow).count() / stepNanoseconds;
  for (long step = 0; step <= steps; ++step) {
    int status = 0;
    const pid_t ended = ::waitpid(opener, &status, WNOHANG);
    if (ended == opener) {
      const Report told{Report::ended, status};
      [[maybe_unused]] const ssize_t written = ::write(report, &told, sizeof told);
      break;
    }
    if (ended < 0) break;
    const timespec pause{0, stepNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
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

// Closes every descriptor from `first` on but `kept`. Async-signal-safe.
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
  closeRange(first, kept - 1);
  closeRange(kept + 1, std::numeric_limits<int>::max());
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

// What the children reported; nothing when the opener runs on past the window.
std::optional<Report> readReport(int report) {
  Report told{};
  std::size_t got = 0;
  while (got < sizeof told) {
    const ssize_t n = ::read(report, reinterpret_cast<char*>(&told) + got, sizeof told - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof told ? std::optional(told) : std::nullopt;
}

// A file of fixed size in memory for the opener's standard error: writes past its end fail.
Descriptor openerErrorFile() {
  Descriptor file(::memfd_create("pelgrin-opener-errors", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (file.get() < 0) return file;
  if (::ftruncate(file.get(), openerErrorCapacity) != 0 ||
      ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    return Descriptor(-1);
  }
  return file;
}

// The last line the opener wrote to its standard error, if any.
std::string lastErrorLine(int errors) {
  std::string text(static_cast<std::size_t>(openerErrorCapacity), '\0');
  const ssize_t n = ::pread(errors, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  text.resize(std::min(text.size(), text.find('\0')));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t lineStart = text.rfind('\n');
  return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

// Why an opener that ended within the window failed; nothing when it succeeded.
std::optional<std::string> endingFailure(int status, int errors) {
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
  const Descriptor errorFile = openerErrorFile();
  const int errors = errorFile.get() >= 0 ? errorFile.get() : nullDevice.get();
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
      execOpener(path->c_str(), argv.data(), nullDevice.get(), errors, writing.get());
    }
    if (grandchild < 0) reportAndExit(writing.get(), errno);
    watchOpener(grandchild, writing.get());
  }
  writing.reset();
  const std::optional<Report> told = readReport(reading.get());
  reap(child);
  if (!told) return {};
  if (told->kind == Report::startFailed) return openerError(program, told->value);
  if (std::optional<std::string> failure = endingFailure(told->value, errors)) {
    return Error{ErrorKind::openerFailed, "", program + " " + *failure};
  }
  return {};
}

}  // namespace pelgrin
