// Each file of benchmarks registers its own, in the order the report reads best.
#pragma once

namespace bench {

void registerHostPathBenchmarks();
void registerAppendBenchmarks();
void registerListFileBenchmarks();
void registerScaleBenchmarks();
void registerProcessBenchmarks();
void registerWatchBenchmarks();

}  // namespace bench
