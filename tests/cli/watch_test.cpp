// Long-lived pelgrin processes hear other processes' changes: watch prints the list again after
// each change, once, and whenever a drive coming or going changes a document's state; the shell
// prints its change line, while they wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/mounts.h"
#include "tests/support/processes.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;
using pelgrin::testing::Pipe;

// Before any thread starts.
const std::string mountsUnusable = pelgrin::testing::isolateMounts();

// pelgrin with --dir and `arguments`, its standard input and output pipes of the test's.
class Running {
 public:
  Running(const fs::path& directory, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {PELGRIN_CLI_PATH, "--dir", directory.string()});
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input_.readEnd(), STDIN_FILENO);
      ::dup2(output_.writeEnd(), STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::setenv("PELGRIN_LIBRARY", PELGRIN_MODULE_PATH, 1);
      ::execv(PELGRIN_CLI_PATH, argv.data());
      ::_exit(127);
    }
    input_.closeReadEnd();
    output_.closeWriteEnd();
  }
  ~Running() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The next line it prints, or "" when none comes within ten seconds.
  std::string nextLine() {
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd readable{output_.readEnd(), POLLIN, 0};
      if (::poll(&readable, 1, 10000) != 1) return "";
      char buffer[4096];
      const ssize_t count = ::read(output_.readEnd(), buffer, sizeof buffer);
      if (count <= 0) return "";
      pending_.append(buffer, static_cast<std::size_t>(count));
    }
  }
  // Whether it printed nothing more within a fifth of a second.
  bool quiet() {
    pollfd readable{output_.readEnd(), POLLIN, 0};
    return pending_.empty() && ::poll(&readable, 1, 200) == 0;
  }
  void send(const std::string& text) {
    ASSERT_EQ(::write(input_.writeEnd(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void closeInput() { input_.closeWriteEnd(); }
  void closeOutput() { output_.closeReadEnd(); }
  // Its exit status, once it has ended (-1 when it did not end within ten seconds).
  int exitStatus() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  Pipe input_;
  Pipe output_;
  std::string pending_;
  pid_t pid_ = -1;
};

std::vector<std::string> titles(const std::string& line) {
  std::vector<std::string> result;
  for (const json& entry : json::parse(line)) result.push_back(entry.at("title"));
  return result;
}

class Watch : public CliTest {};

TEST_F(Watch, PrintsTheListAgainOncePerChangeByAnyone) {
  add("a", "/a");
  Running watch(directory.path(), {"--json", "watch"});
  EXPECT_EQ(titles(watch.nextLine()), std::vector<std::string>{"a"});
  EXPECT_TRUE(watch.quiet());

  add("b", "/b");
  EXPECT_EQ(titles(watch.nextLine()), (std::vector<std::string>{"b", "a"}));
  succeed({"forget", "a"});
  EXPECT_EQ(titles(watch.nextLine()), std::vector<std::string>{"b"});
  succeed({"clear", "--yes"});
  EXPECT_EQ(titles(watch.nextLine()), std::vector<std::string>{});
  EXPECT_TRUE(watch.quiet()) << "one line per change";

  watch.closeOutput();
  EXPECT_EQ(watch.exitStatus(), 0) << "a reader that goes ends the watch";
}

// An editor that writes the list in place (truncates it and writes it again) is heard, as any
// other change.
TEST_F(Watch, PrintsTheListAgainAfterAnEditInPlace) {
  add("a", "/a");
  const std::string onlyA = readText(listFile());
  add("b", "/b");
  Running watch(directory.path(), {"--json", "watch"});
  EXPECT_EQ(titles(watch.nextLine()), (std::vector<std::string>{"b", "a"}));
  {
    std::ofstream inPlace(listFile(), std::ios::binary | std::ios::trunc);
    inPlace << onlyA;
  }
  EXPECT_EQ(titles(watch.nextLine()), std::vector<std::string>{"a"});
  EXPECT_TRUE(watch.quiet()) << "one line per change";
}

// A real mount taken away and brought back (as root, in the tests' own mount namespace); a mount
// elsewhere changes no state and prints nothing.
TEST_F(Watch, PrintsTheListAgainWhenADriveComesOrGoes) {
  if (!mountsUnusable.empty()) GTEST_SKIP() << mountsUnusable;
  TemporaryDirectory files;
  fs::create_directory(files.path() / "drive");
  fs::create_directory(files.path() / "elsewhere");
  pelgrin::testing::TmpfsMount drive(files.path() / "drive");
  writeText(files.path() / "drive/doc.txt", "x");
  succeed({"add", (files.path() / "drive/doc.txt").string()});
  const auto state = [](const std::string& line) {
    const json list = json::parse(line);
    return list.size() == 1 ? list[0].at("state").get<std::string>() : "";
  };
  Running watch(directory.path(), {"--json", "watch"});
  EXPECT_EQ(state(watch.nextLine()), "present");

  pelgrin::testing::TmpfsMount(files.path() / "elsewhere").unmount();
  EXPECT_TRUE(watch.quiet());
  drive.unmount();
  EXPECT_EQ(state(watch.nextLine()), "unavailable");
  drive.mount();
  EXPECT_EQ(state(watch.nextLine()), "gone") << "back, without the file";
  EXPECT_TRUE(watch.quiet());
}

TEST_F(Watch, TheShellPrintsAnotherProcesssChangeWhileItWaits) {
  Running shell(directory.path(), {"shell"});
  shell.send("list\n");  // answered once the shell watches the list
  EXPECT_NE(shell.nextLine(), "");
  add("theirs", "/theirs");
  EXPECT_EQ(shell.nextLine(), "the list changed");
  EXPECT_TRUE(shell.quiet());
  shell.closeInput();
  EXPECT_EQ(shell.exitStatus(), 0);
}

}  // namespace
}  // namespace pelgrin::cli::testing
