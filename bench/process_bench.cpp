// Whole processes, as a user or a desktop's launcher runs them: `pelgrin list` and
// `pelgrin add`, from the build tree and (when PELGRIN_BENCH_INSTALLED names it) from an
// installed prefix, against the C floors of the same commands (bench/floor_commands.c) and, for
// `list`, a C++ floor (bench/floor_list.cpp). Every round starts each contender once, in rotating
// order, on its own copy of the same nine-entry list; the ratios are taken within each round and
// reported as their median, least and most. Process/SystemCalls counts each process's system
// calls, its failed look-ups of libraries and its opens of the MIME database, under strace.
// Process/ListStalled times `pelgrin list` of nine documents on a FUSE file system whose daemon
// is stopped (as root, in the program's own mount namespace; skipped elsewhere).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/support.h"
#include "tests/support/mounts.h"

extern char** environ;

namespace bench {
namespace {

struct Program {
  std::string name;
  std::string path;
};

// The contenders: the floor first, then the C++ floor when asked for, then ours.
std::vector<Program> programs(bool withCxxFloor) {
  std::vector<Program> all = {{"floor", PELGRIN_FLOOR_COMMANDS_PATH}};
  if (withCxxFloor) all.push_back({"cxx", PELGRIN_FLOOR_CXX_PATH});
  all.push_back({"pelgrin", PELGRIN_CLI_PATH});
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
void spread(benchmark::State& state, const std::string& name, const std::vector<double>& ratios) {
  state.counters[name] = median(ratios);
  state.counters[name + "_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters[name + "_max"] = *std::max_element(ratios.begin(), ratios.end());
}

template <class Arguments>
void Process(benchmark::State& state, Arguments argumentsOf, bool withCxxFloor) {
  const std::vector<Program> all = programs(withCxxFloor);
  std::vector<ScratchDirectory> directories(all.size());
  for (const ScratchDirectory& directory : directories) {
    writeWholeFile(directory / listFileName, initialList());
  }
  std::vector<std::vector<double>> times(all.size());
  std::vector<std::vector<double>> toFloor(all.size());
  std::vector<std::vector<double>> toCxxFloor(all.size());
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
      if (withCxxFloor) toCxxFloor[which].push_back(took[which] / took[1]);
    }
    ++round;
  }
  if (!allWell) state.SkipWithError("a process failed");
  for (std::size_t which = 0; which < all.size(); ++which) {
    state.counters[all[which].name + "_us"] = median(times[which]);
    if (which != 0) spread(state, "x_floor_" + all[which].name, toFloor[which]);
    if (withCxxFloor && which > 1) spread(state, "x_cxx_" + all[which].name, toCxxFloor[which]);
  }
}

// strace, where the machine has it.
std::string stracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

struct Trace {
  double calls = 0;  // system calls, each once (a call that another thread's split counts once)
  double failedLibraries = 0;  // opens of a shared library that found none
  double mimeOpens = 0;        // opens under a mime/ folder
};

Trace traceOf(const std::string& file) {
  Trace trace;
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("+++") != std::string::npos || line.find("---") != std::string::npos ||
        line.find("resumed>") != std::string::npos) {
      continue;
    }
    ++trace.calls;
    const bool opens = line.find("open") != std::string::npos;
    if (opens && line.find(".so") != std::string::npos &&
        line.find("ENOENT") != std::string::npos) {
      ++trace.failedLibraries;
    }
    if (opens && line.find("/mime/") != std::string::npos) ++trace.mimeOpens;
  }
  return trace;
}

// One iteration traces each contender once on the command of `argumentsOf`.
template <class Arguments>
void ProcessSystemCalls(benchmark::State& state, Arguments arguments) {
  const std::string strace = stracePath();
  if (strace.empty()) {
    state.SkipWithError("no strace here");
    return;
  }
  const std::vector<Program> all = programs(false);
  std::vector<ScratchDirectory> directories(all.size());
  for (const ScratchDirectory& directory : directories) {
    writeWholeFile(directory / listFileName, initialList());
  }
  const ScratchDirectory traces;
  std::vector<Trace> last(all.size());
  bool allWell = true;
  for (auto _ : state) {
    for (std::size_t which = 0; which < all.size(); ++which) {
      const std::string file = traces / (all[which].name + ".trace");
      std::vector<std::string> command = {"-f", "-o", file, all[which].path};
      for (const std::string& argument : arguments) command.push_back(argument);
      allWell = allWell && runProcess(strace, command, directories[which].path()) > 0;
      last[which] = traceOf(file);
    }
  }
  if (!allWell) state.SkipWithError("a process failed");
  for (std::size_t which = 0; which < all.size(); ++which) {
    state.counters[all[which].name + "_calls"] = last[which].calls;
    state.counters[all[which].name + "_failed_libs"] = last[which].failedLibraries;
    state.counters[all[which].name + "_mime"] = last[which].mimeOpens;
  }
}

// The sample at `fraction` of the sorted samples (0.99: the 99th percentile, nearest rank).
double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size()));
  return samples[std::min(rank, samples.size() - 1)];
}

void ProcessListStalled(benchmark::State& state) {
  if (const std::string reason = pelgrin::testing::fuseUnusable(); !reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  const ScratchDirectory directory;
  const ScratchDirectory source;
  const ScratchDirectory point;
  std::string list = std::string("[") + listGroup + "]\n";
  for (std::size_t i = 0; i < listLimit; ++i) {
    const std::string name = std::string("report-").append(std::to_string(i)).append(".odt");
    writeWholeFile(source / name, "x");
    list += sampleTitle(i) + "=file://" + (point / name) + "\n";
  }
  writeWholeFile(directory / listFileName, list);
  pelgrin::testing::FuseMount fuse(source.path(),
                                   point.path());  // resumed and unmounted at the end
  fuse.stopDaemon();
  std::vector<double> times;
  for (auto _ : state) {
    const double took = runProcess(PELGRIN_CLI_PATH, {"list"}, directory.path());
    if (took < 0) {
      state.SkipWithError("pelgrin list failed");
      break;
    }
    times.push_back(took);
  }
  if (times.empty()) return;
  state.counters["median_us"] = median(times);
  state.counters["p99_us"] = percentile(times, 0.99);
  state.counters["max_us"] = *std::max_element(times.begin(), times.end());
}

}  // namespace

void registerProcessBenchmarks() {
  using Arguments = std::vector<std::string> (*)(std::size_t);
  benchmark::RegisterBenchmark(
      "Process/List", Process<Arguments>,
      [](std::size_t) { return std::vector<std::string>{"list"}; }, true)
      ->Iterations(60)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "Process/Add", Process<Arguments>,
      [](std::size_t round) {
        return std::vector<std::string>{"add", sampleTitle(round % sampleCount),
                                        sampleCommand(round % sampleCount)};
      },
      false)
      ->Iterations(40)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Process/ListStalled", ProcessListStalled)
      ->Iterations(200)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Process/SystemCalls/List",
                               ProcessSystemCalls<std::vector<std::string>>,
                               std::vector<std::string>{"list"})
      ->Iterations(1);
  benchmark::RegisterBenchmark("Process/SystemCalls/Add",
                               ProcessSystemCalls<std::vector<std::string>>,
                               std::vector<std::string>{"add", sampleTitle(0), sampleCommand(0)})
      ->Iterations(1);
}

}  // namespace bench
