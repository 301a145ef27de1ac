// Process-wide heap counters of the benchmark binary: every malloc, calloc and realloc
// (heap_count.c), and every C++ operator new (new_count.cpp), however deep in which library; and
// the bytes the heap holds, now and at their highest since the last reset.
#pragma once

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#endif

unsigned long long benchMallocCalls(void);
unsigned long long benchMallocBytes(void);
unsigned long long benchHeapLive(void);
unsigned long long benchHeapPeak(void);
// Starts a new high-water mark at what the heap holds now.
void benchResetHeapPeak(void);

#ifdef __cplusplus
}

namespace bench {

struct NewCount {
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;
};
NewCount newCount() noexcept;

}  // namespace bench
#endif
