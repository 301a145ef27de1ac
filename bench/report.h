// The console output of Google Benchmark, followed by a short report: the machine and the disk,
// the figures that matter, our time as a ratio to each contender, and each target met or not.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// The CPU, the number of cores and the file system that holds `directory`.
std::string describeMachine(const std::string& directory);
bool isTmpfs(const std::string& directory);

class ReportingConsole : public benchmark::ConsoleReporter {
 public:
  ReportingConsole(OutputOptions options, std::string machine)
      : ConsoleReporter(options), machine_(std::move(machine)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void printSummary(std::ostream& out) const;

 private:
  // One benchmark's figure: the median of its repetitions when it has them.
  struct Figure {
    double nanoseconds = 0;     // wall time, for what waits on the disk
    double cpuNanoseconds = 0;  // CPU time, for work in memory on a machine shared with others
    std::map<std::string, double> counters;
  };

  void printAppend(std::ostream& out) const;
  void printListRead(std::ostream& out) const;
  void printProperties(std::ostream& out) const;
  void printScale(std::ostream& out) const;
  void printProcesses(std::ostream& out) const;
  void printEverydayPaths(std::ostream& out) const;

  const Figure* find(const std::string& name) const;
  double cpuNanoseconds(const std::string& name) const;
  double counter(const std::string& name, const std::string& counter) const;

  std::string machine_;
  std::map<std::string, Figure> figures_;
  std::vector<std::string> errors_;
};

}  // namespace bench
