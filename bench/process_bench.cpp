// Whole processes, as a user or a desktop's launcher runs them: `pelgrin list` and
// `pelgrin add`, from the build tree and (when PELGRIN_BENCH_INSTALLED names it) from an
// installed prefix, against the C floors of the same commands (bench/floor_commands.c). Every
// round starts each contender once, in rotating order, on its own copy of the same nine-entry
// list; the ratios are taken within each round and reported as medians.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/support.h"

extern char** environ;

namespace bench {
namespace {

struct Program {
  std::string name;
  std::string path;
};

// The contenders: the floor first, then ours.
std::vector<Program> programs() {
  std::vector<Program> all = {{"floor", PELGRIN_FLOOR_COMMANDS_PATH},
                              {"pelgrin", PELGRIN_CLI_PATH}};
  if (const char* installed = std::getenv("PELGRIN_BENCH_INSTALLED");
      installed != nullptr && *installed != '\0') {
    all.push_back({"installed", installed});
  }
  return all;
}

// Runs `path` with `arguments` and PELGRIN_DIR set to `directory`, its output thrown away;
// returns the wall time in microseconds, or a negative number when it did not exit with 0.
double runProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const std::string& directory) {
  std::vector<std::string> environment = {"PELGRIN_DIR=" + directory};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with("PELGRIN_DIR=")) continue;
    environment.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> argumentCopies = arguments;
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  int status = 0;
  if (spawned == 0) ::waitpid(child, &status, 0);
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return took.count();
}

// One iteration is one round. `argumentsOf(step)` gives the command line of a round.
template <class Arguments>
void Process(benchmark::State& state, Arguments argumentsOf) {
  const std::vector<Program> all = programs();
  std::vector<ScratchDirectory> directories(all.size());
  for (const ScratchDirectory& directory : directories) {
    writeWholeFile(directory / listFileName, initialList());
  }
  std::vector<std::vector<double>> times(all.size());
  std::vector<std::vector<double>> toFloor(all.size());
  bool allWell = true;
  std::size_t round = 0;
  for (auto _ : state) {
    std::vector<double> took(all.size());
    const std::vector<std::string> arguments = argumentsOf(round);
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::size_t which = (round + k) % all.size();
      took[which] = runProcess(all[which].path, arguments, directories[which].path());
      allWell = allWell && took[which] > 0;
    }
    for (std::size_t which = 0; which < all.size(); ++which) {
      times[which].push_back(took[which]);
      toFloor[which].push_back(took[which] / took[0]);
    }
    ++round;
  }
  if (!allWell) state.SkipWithError("a process failed");
  for (std::size_t which = 0; which < all.size(); ++which) {
    state.counters[all[which].name + "_us"] = median(times[which]);
    if (which != 0) state.counters["x_floor_" + all[which].name] = median(toFloor[which]);
  }
}

}  // namespace

void registerProcessBenchmarks() {
  benchmark::RegisterBenchmark("Process/List", Process<std::vector<std::string> (*)(std::size_t)>,
                               [](std::size_t) { return std::vector<std::string>{"list"}; })
      ->Iterations(60)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Process/Add", Process<std::vector<std::string> (*)(std::size_t)>,
                               [](std::size_t round) {
                                 return std::vector<std::string>{
                                     "add", sampleTitle(round % sampleCount),
                                     sampleCommand(round % sampleCount)};
                               })
      ->Iterations(40)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
