// startOpener: a double fork, so that the opener is nobody's child but init's (or the session's
// subreaper's) and the caller reaps only the short-lived middle process, at once. Both forks are
// _Fork, which runs no atfork handlers, and the grandchild sheds everything of the caller's
// (descriptors, signal dispositions, mask, session) before it execs. A pipe that
// closes on exec tells the caller whether the exec succeeded: it reads end of file when it did,
// and the errno of the step that failed when it did not.
#include <pelgrin/opener.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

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

// Tells the caller why a child gave up, and ends the child. Async-signal-safe.
[[noreturn]] void reportAndExit(int report, int code) {
  [[maybe_unused]] const ssize_t written = ::write(report, &code, sizeof code);
  ::_exit(127);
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
[[noreturn]] void execOpener(const char* path, char* const argv[], int nullDevice, int report) {
  // Above the standard streams first, which the caller may have had closed, so that putting
  // /dev/null there overwrites neither.
  report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) ::_exit(127);
  nullDevice = ::fcntl(nullDevice, F_DUPFD_CLOEXEC, 3);
  if (nullDevice < 0) reportAndExit(report, errno);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::dup2(nullDevice, stream) < 0) reportAndExit(report, errno);
  }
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

// What the children reported: 0 when the opener runs, else the errno of the step that failed.
int readReport(int report) {
  int code = 0;
  std::size_t got = 0;
  while (got < sizeof code) {
    const ssize_t n = ::read(report, reinterpret_cast<char*>(&code) + got, sizeof code - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof code ? code : 0;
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
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return openerError(program, errno);
  const Descriptor reading(ends[0]);
  Descriptor writing(ends[1]);

  // _Fork, not fork: other libraries' atfork handlers are not for a process that only execs.
  const pid_t child = ::_Fork();
  if (child < 0) return openerError(program, errno);
  if (child == 0) {
    const pid_t grandchild = ::_Fork();
    if (grandchild == 0) execOpener(path->c_str(), argv.data(), nullDevice.get(), writing.get());
    if (grandchild < 0) reportAndExit(writing.get(), errno);
    ::_exit(0);
  }
  writing.reset();
  reap(child);
  if (const int failure = readReport(reading.get()); failure != 0) {
    return openerError(program, failure);
  }
  return {};
}

}  // namespace pelgrin
