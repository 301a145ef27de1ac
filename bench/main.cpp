// The benchmark program: loads libpelgrin.so as a host does, chooses where the list files go,
// runs the benchmarks (Google Benchmark's flags apply) and prints the report.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "bench/benchmarks.h"
#include "bench/report.h"
#include "bench/support.h"
#include "tests/support/mounts.h"

int main(int argc, char** argv) {
  // Process/ListStalled mounts only in a mount namespace of this program's own, which it can
  // enter only while it has one thread.
  (void)pelgrin::testing::isolateMounts();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  try {
    bench::chooseWorkDirectory();
    bench::loadModule();
  } catch (const std::exception& failure) {
    std::cerr << "pelgrin_bench: " << failure.what() << "\n";
    return 1;
  }
  if (bench::isTmpfs(bench::workDirectory())) {
    std::cerr << "pelgrin_bench: warning: " << bench::workDirectory()
              << " is on tmpfs, where fsync costs nothing; set PELGRIN_BENCH_DIR to a real disk\n";
  }

  bench::registerHostPathBenchmarks();
  bench::registerAppendBenchmarks();
  bench::registerListFileBenchmarks();
  bench::registerScaleBenchmarks();
  bench::registerProcessBenchmarks();
  bench::registerWatchBenchmarks();

  bench::ReportingConsole reporter(::isatty(STDOUT_FILENO) != 0
                                       ? benchmark::ConsoleReporter::OO_ColorTabular
                                       : benchmark::ConsoleReporter::OO_Tabular,
                                   bench::describeMachine(bench::workDirectory()));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary(std::cout);
  benchmark::Shutdown();

  bench::unloadModule();
  bench::removeWorkDirectory();
  return 0;
}
