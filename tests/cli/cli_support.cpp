// Running the pelgrin program as a child process and collecting what it prints.
#include "tests/cli/cli_support.h"

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

#include "tests/support/processes.h"

// The process's own environment, which childEnvironment copies as the first layer of every child's
// variables.
extern char** environ;

namespace pelgrin::cli::testing {
namespace {

using pelgrin::testing::Pipe;

// The home of every pelgrin the tests run: inside a temporary directory of the tests' own, and
// missing, so that a pelgrin that strays from the list it was given finds nothing and, even run
// as root, makes nothing outside it.
const std::string& testHome() {
  // A function-local static, made once on the first call and kept until the test program ends, so
  // every run in the program shares one sandbox; this only names the home inside it, and nothing
  // here creates it.
  static const TemporaryDirectory sandbox;
  static const std::string home = (sandbox.path() / "home").string();
  return home;
}

// The settings of every pelgrin the tests run: the tests' documents live in a temporary folder,
// which is private by default.
const std::string& testConfig() {
  static const std::string config = [] {
    // The config folder sits beside the home in the same sandbox, so the sandbox removes both;
    // calling testHome first is what makes the sandbox exist.
    const std::filesystem::path folder = std::filesystem::path(testHome()).parent_path() / "config";
    std::filesystem::create_directories(folder / "pelgrin");
    pelgrin::testing::writeText(folder / "pelgrin" / "pelgrin.conf",
                                "[Privacy]\nexclude-defaults=false\n");
    return folder.string();
  }();
  return config;
}

// Builds the child's "NAME=value" strings in three layers, each overriding the one before: this
// process's environment, the fixed test settings, then the invocation's own entries. A nullopt at
// any layer removes the name. Because a std::map holds them, the result is sorted by name and has
// each name at most once.
std::vector<std::string> childEnvironment(const Invocation& invocation) {
  std::map<std::string, std::optional<std::string>> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // An entry without '=' is dropped; only the first '=' splits, so a value may itself contain
    // '='.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["PELGRIN_DIR"] = std::nullopt;
  variables["PELGRIN_LIBRARY"] = std::nullopt;
  variables["XDG_CONFIG_HOME"] = testConfig();
  variables["XDG_DATA_HOME"] = std::nullopt;
  variables["HOME"] = testHome();
  variables["PELGRIN_OPENER"] = "/nonexistent/pelgrin-test-opener";
  // The invocation's entries come last, so a test can replace HOME or XDG_CONFIG_HOME, remove
  // them, or bring back PELGRIN_DIR.
  for (const auto& [name, value] : invocation.environment) variables[name] = value;

  std::vector<std::string> result;
  for (const auto& [name, value] : variables) {
    // Only names with a value are emitted: {"HOME": "/x", "PELGRIN_DIR": nullopt} gives just
    // "HOME=/x".
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// Makes the null-terminated char* array that execve takes; the pointers point into `strings`,
// which must outlive the result and must not be resized while it is in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// A pseudo-terminal whose ends close when it goes.
class Terminal {
 public:
  // The window size is set when the pair is opened, so a program on the device side reads 24 rows
  // by `columns` from the start.
  explicit Terminal(unsigned short columns = 80) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&controller_, &device_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    ::close(controller_);
    ::close(device_);
  }
  int controller() const { return controller_; }
  int device() const { return device_; }
  // std::exchange leaves -1 behind, so the destructor's later close gets -1 rather than closing
  // again a number that may have been reused.
  void closeController() { ::close(std::exchange(controller_, -1)); }
  void closeDevice() { ::close(std::exchange(device_, -1)); }

 private:
  int controller_ = -1;
  int device_ = -1;
};

}  // namespace

// Forks and execs invocation.program with argv[0] set to the program path, wires 0, 1 and 2 to
// pipes or pseudo-terminals, feeds the input and drains both outputs until each ends, then waits
// for the child and turns its end into a status.
Outcome run(const Invocation& invocation) {
  std::vector<std::string> arguments{invocation.program};
  arguments.insert(arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
  std::vector<std::string> environment = childEnvironment(invocation);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  Pipe input;
  Pipe output;
  Pipe errors;
  std::optional<Terminal> terminal;
  if (invocation.terminalInput) terminal.emplace();
  std::optional<Terminal> screen;
  if (invocation.terminalColumns) screen.emplace(*invocation.terminalColumns);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // In the child: each chosen end is dup2'd onto its standard number and every original descriptor
  // is then closed, so the program is left holding the pipes and terminals only as 0, 1 and 2.
  if (child == 0) {
    ::dup2(terminal ? terminal->device() : input.readEnd(), STDIN_FILENO);
    if (terminal) {
      ::close(terminal->controller());
      ::close(terminal->device());
    }
    // A failed chdir ends the child with 127, the same status as a failed execve, so a test sees
    // it only as a non-zero status.
    if (!invocation.workingDirectory.empty() && ::chdir(invocation.workingDirectory.c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(screen ? screen->device() : output.writeEnd(), STDOUT_FILENO);
    if (screen) {
      ::close(screen->controller());
      ::close(screen->device());
    }
    ::dup2(errors.writeEnd(), STDERR_FILENO);
    for (int end : {input.readEnd(), input.writeEnd(), output.readEnd(), output.writeEnd(),
                    errors.readEnd(), errors.writeEnd()}) {
      ::close(end);
    }
    // With closedStreams even the freshly wired 0, 1 and 2 are closed; the parent's loop still
    // runs, its reads simply reaching end of file with nothing collected.
    if (invocation.closedStreams) {
      for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::close(stream);
    }
    if (invocation.fileSizeLimit) {
      std::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limit are both the given number of bytes.
      const rlimit limit{*invocation.fileSizeLimit, *invocation.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent closes the child's ends; while it held a write end of output or errors, a read
  // there would never reach end of file and the loop below would never end.
  input.closeReadEnd();
  output.closeWriteEnd();
  errors.closeWriteEnd();
  if (screen) {
    // The terminal's controller stands for the output pipe: it reads end of input (EIO) once the
    // program has closed the terminal.
    screen->closeDevice();
    output.closeReadEnd();
  }
  // A lambda rather than a stored number because the descriptor becomes -1 once that side is
  // closed inside the loop.
  const auto outputEnd = [&] { return screen ? screen->controller() : output.readEnd(); };

  // Feed the input and drain both outputs together, so that no pipe fills up and stalls.
  Outcome result;
  std::size_t written = 0;
  if (terminal) {
    // The line discipline keeps what is typed until the program reads it; ^D then ends input.
    const std::string typed = invocation.input + "\x04";
    if (::write(terminal->controller(), typed.data(), typed.size()) !=
        static_cast<ssize_t>(typed.size())) {
      throw std::runtime_error("writing to the terminal failed");
    }
  }
  // With no input, or with a terminal standing in for the pipe, the write end closes at once, so
  // the child's read of the pipe sees end of file and the loop never polls it.
  if (invocation.input.empty() || terminal) input.closeWriteEnd();
  // Ignoring SIGPIPE here makes a write to a pipe the child has closed fail with EPIPE, which
  // closes the input below, instead of killing the test program.
  std::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    std::vector<pollfd> watched;
    if (input.writeEnd() >= 0) watched.push_back({input.writeEnd(), POLLOUT, 0});
    if (outputEnd() >= 0) watched.push_back({outputEnd(), POLLIN, 0});
    if (errors.readEnd() >= 0) watched.push_back({errors.readEnd(), POLLIN, 0});
    // The loop ends only when all three are closed: the input fully written or refused, and both
    // outputs at their end.
    if (watched.empty()) break;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (const pollfd& ready : watched) {
      // POLLHUP and POLLERR also get past here; the read that follows then returns 0 or -1 and
      // closes that side.
      if (ready.revents == 0) continue;
      if (ready.fd == input.writeEnd()) {
        const ssize_t count =
            ::write(ready.fd, invocation.input.data() + written, invocation.input.size() - written);
        if (count > 0) written += static_cast<std::size_t>(count);
        // A failed write, such as EPIPE from a child that stopped reading, gives up on the rest of
        // the input.
        if (count < 0 || written == invocation.input.size()) input.closeWriteEnd();
        continue;
      }
      char buffer[4096];
      const ssize_t count = ::read(ready.fd, buffer, sizeof buffer);
      // The errors pipe is the only other descriptor polled for reading.
      std::string& sink = ready.fd == outputEnd() ? result.out : result.err;
      if (count > 0) {
        sink.append(buffer, static_cast<std::size_t>(count));
      } else if (ready.fd == outputEnd()) {
        screen ? screen->closeController() : output.closeReadEnd();
      } else {
        errors.closeReadEnd();
      }
    }
  }

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // For example SIGSEGV, signal 11, gives status 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Every '\r' goes, including any the program wrote itself, not only those the terminal added
  // before '\n'.
  if (screen) std::erase(result.out, '\r');
  return result;
}

Outcome CliTest::pelgrin(std::vector<std::string> arguments, std::string input) const {
  // --dir and the directory come before the caller's arguments, so every command the test gives
  // works on the fixture's own directory.
  arguments.insert(arguments.begin(), {"--dir", directory.path().string()});
  return run(Invocation{.arguments = std::move(arguments),
                        .environment = environment,
                        .input = std::move(input),
                        .workingDirectory = workingDirectory});
}

Outcome CliTest::succeed(std::vector<std::string> arguments, std::string input) const {
  // Printed before the arguments are moved away, so the failure message can still show them.
  const std::string shown = ::testing::PrintToString(arguments);
  Outcome result = pelgrin(std::move(arguments), std::move(input));
  // EXPECT rather than ASSERT: a failure is recorded, but the outcome is still returned and the
  // test goes on.
  EXPECT_EQ(result.status, 0) << shown << "\nstderr: " << result.err;
  return result;
}

nlohmann::json CliTest::listJson() const {
  const Outcome result = succeed({"--json", "list"});
  // parse throws when the output is not JSON, for example when the command failed and printed
  // nothing.
  return nlohmann::json::parse(result.out);
}

void CliTest::add(const std::string& title, const std::string& command) const {
  succeed({"add", title, command});
}

}  // namespace pelgrin::cli::testing
