// A long-lived host, through the host client library as the menu uses it: the system calls of a
// record and of a listing (the durable layer's table), and a host that watches the list while
// another process records a document: how often it wakes for that one change, and what reading
// the list again then costs its thread, against a plain host that watches the directory with
// inotify and reads the file itself.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <pelgrin/recent_list.h>

#include "bench/benchmarks.h"
#include "bench/support.h"
#include "hostplatform/services/system_call_count.h"
extern char** environ;

namespace bench {
namespace {

double threadCpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double wallMicroseconds() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

pelgrin::RecentList openList(const ScratchDirectory& directory) {
  return pelgrin::RecentList::open({directory.path(), PELGRIN_MODULE_PATH}).value();
}

// The system calls of a record (recordAll of one document, as `pelgrin shell`'s add) and of a
// listing in a host that keeps the list open.
void HostSystemCalls(benchmark::State& state) {
  const ScratchDirectory directory;
  writeWholeFile(directory / listFileName, initialList());
  pelgrin::RecentList list = openList(directory);
  std::size_t step = 0;
  const auto recordNext = [&] {
    const pelgrin::Document document{sampleTitle(step % sampleCount),
                                     sampleCommand(step % sampleCount)};
    ++step;
    return bool(list.recordAll(std::span(&document, 1)));
  };
  for (int i = 0; i < 3; ++i) recordNext();
  double records = 0;
  double listings = 0;
  bool allWell = true;
  for (auto _ : state) {
    {
      const host::durable::SystemCallCount count;
      allWell = recordNext() && allWell;
      records += static_cast<double>(count.total());
    }
    const host::durable::SystemCallCount count;
    allWell = bool(list.entries()) && allWell;
    listings += static_cast<double>(count.total());
  }
  if (!allWell) state.SkipWithError("a call failed");
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["record_calls"] = records / iterations;
  state.counters["entries_calls"] = listings / iterations;
}

// The plain host: the list's entries, read and split with the C library.
std::size_t plainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat status {};
  ::fstat(fd, &status);
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  std::size_t entries = 0;
  bool inGroup = false;
  for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    if (line.starts_with('[')) {
      inGroup = line == "[RecentDocuments]";
    } else if (inGroup && line.find('=') != std::string_view::npos) {
      ++entries;
    }
    at = end + 1;
  }
  return entries;
}

// Counts the wakes of a poll loop on `fd` until it has been quiet for 20 ms; `drain` takes in
// what woke it and tells whether it was a change of the list.
template <class Drain>
int wakesUntilQuiet(int fd, Drain drain) {
  int wakes = 0;
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, 20) == 1) {
    if (drain()) ++wakes;
  }
  return wakes;
}

// Starts `pelgrin add TITLE COMMAND` on the list in `directory`, its output thrown away; spawned,
// not forked, so that this process's pages are not shared copy-on-write with a child, which would
// make our next call fault on every page it writes. Gives the child, or -1.
pid_t startAdd(const std::string& directory, const std::string& title, const std::string& command) {
  std::vector<std::string> environment = {"PELGRIN_DIR=" + directory};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with("PELGRIN_DIR="))
      environment.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string path = PELGRIN_CLI_PATH;
  std::string add = "add";
  std::string titleCopy = title;
  std::string commandCopy = command;
  char* argv[] = {path.data(), add.data(), titleCopy.data(), commandCopy.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  if (::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Another process records one document per round (`pelgrin add`), started once both watchers
// wait. Our host wakes on its
// ListWatch and reads the entries again; the plain host wakes on an inotify watch of the
// directory for the list's name (written and closed, or moved in) and reads the file.
void WatchingHost(benchmark::State& state) {
  const ScratchDirectory directory;
  const std::string path = directory / listFileName;
  writeWholeFile(path, initialList());
  pelgrin::RecentList list = openList(directory);
  pelgrin::ListWatch watch = pelgrin::ListWatch::start(directory.path()).value();
  const int plain = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(plain, directory.path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  list.entries().value();

  std::vector<double> ourWakes, plainWakes, ourCpu, ourWall, plainCpu, plainWall, cpuRatio;
  bool allWell = true;
  std::size_t round = 0;
  for (auto _ : state) {
    const pid_t child = startAdd(directory.path(), sampleTitle(round % sampleCount),
                                 sampleCommand(round % sampleCount));
    if (child < 0) break;
    ourWakes.push_back(
        wakesUntilQuiet(watch.fileDescriptor(), [&] { return watch.listChanged(); }));
    int status = 0;
    ::waitpid(child, &status, 0);
    allWell = allWell && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    plainWakes.push_back(wakesUntilQuiet(plain, [&] {
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(plain, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string_view(event->name) == listFileName) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      return false;
    }));

    // Interleaved re-reads, in turn first.
    const auto measure = [](auto read, std::vector<double>& cpu, std::vector<double>& wall) {
      const double cpuStart = threadCpuMicroseconds();
      const double wallStart = wallMicroseconds();
      read();
      wall.push_back(wallMicroseconds() - wallStart);
      cpu.push_back(threadCpuMicroseconds() - cpuStart);
    };
    const auto ours = [&] { allWell = bool(list.entries()) && allWell; };
    const auto theirs = [&] { allWell = plainRead(path) == listLimit && allWell; };
    if (round % 2 == 0) {
      measure(ours, ourCpu, ourWall);
      measure(theirs, plainCpu, plainWall);
    } else {
      measure(theirs, plainCpu, plainWall);
      measure(ours, ourCpu, ourWall);
    }
    cpuRatio.push_back(ourCpu.back() / plainCpu.back());
    ++round;
  }
  ::close(plain);
  if (!allWell) state.SkipWithError("a write or a read failed");
  state.counters["our_wakes"] = median(ourWakes);
  state.counters["plain_wakes"] = median(plainWakes);
  state.counters["our_cpu_us"] = median(ourCpu);
  state.counters["our_wall_us"] = median(ourWall);
  state.counters["plain_cpu_us"] = median(plainCpu);
  state.counters["plain_wall_us"] = median(plainWall);
  state.counters["x_cpu"] = median(cpuRatio);
  state.counters["x_cpu_min"] = *std::min_element(cpuRatio.begin(), cpuRatio.end());
  state.counters["x_cpu_max"] = *std::max_element(cpuRatio.begin(), cpuRatio.end());
}

}  // namespace

void registerWatchBenchmarks() {
  benchmark::RegisterBenchmark("Host/SystemCalls", HostSystemCalls)->Iterations(32);
  benchmark::RegisterBenchmark("Host/WatchingHost", WatchingHost)
      ->Iterations(40)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
