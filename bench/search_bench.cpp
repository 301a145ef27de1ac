// The search's own cost, without a process start or a bus: searchEntries over nine entries with
// long titles in several scripts, every one folded on every search (as pelgrin search, the
// desktop's search and the launcher do), timed one search at a time: by the wall clock, and by the
// thread's CPU time, which a loaded machine's other processes do not add to.
//
// Usage: pelgrin_search_bench ROUNDS
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pelgrin/search.h>

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10'000;
  std::string title;
  while (title.size() < 600) title += "Ἀριστοτέλης Ștefan Tiếng Việt ҐАНОК Straße İstanbul ";
  std::vector<pelgrin::ListEntry> entries;
  for (int entry = 0; entry < 9; ++entry) {
    entries.push_back({8 - entry, "", title + "document " + std::to_string(entry) + ".txt",
                       "file:///home/someone/Documents/" + title.substr(0, 80) + ".txt", ""});
  }
  const std::vector<std::string> terms{"DOCUMENT", "stefan", "tieng"};
  const auto cpuMilliseconds = [] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  std::vector<double> wall;
  std::vector<double> cpu;
  std::size_t found = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuMilliseconds();
    found += pelgrin::searchEntries(entries, terms).size();
    cpu.push_back(cpuMilliseconds() - cpuStart);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (wall.empty() || found != 9 * wall.size()) return 1;
  for (auto* samples : {&wall, &cpu}) {
    std::sort(samples->begin(), samples->end());
    const auto at = [&](double fraction) {
      return (*samples)[std::min(samples->size() - 1,
                                 static_cast<std::size_t>(fraction * static_cast<double>(rounds)))];
    };
    std::printf("%-46s median %7.3f ms  p99 %7.3f  max %7.3f  (%d rounds)\n",
                samples == &wall ? "searchEntries, nine long titles (wall)"
                                 : "searchEntries, nine long titles (CPU)",
                at(0.5), at(0.99), samples->back(), rounds);
  }
  return 0;
}
