// Test hooks of our platform layer: failing the host allocator on demand and counting what it
// hands out, and taking the service directory's factory registry away, so that tests see what
// the component and hosts do then. No host uses them; they are exported all the same, because the
// tests that load the module must reach them in the one platform library the module uses.
// Not thread-safe: a test sets them up before it starts components.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace host {

// --- Host allocator ---------------------------------------------------------------------------
// From now on, `successes` more allocations succeed and every later one yields null, until
// stopFailingAllocations(). failAllocationsAfter(0) makes the very next allocation fail.
PELGRIN_PLATFORM_API void failAllocationsAfter(std::uint64_t successes);
PELGRIN_PLATFORM_API void stopFailingAllocations();
struct AllocationStats {
  std::uint64_t allocations = 0;  // successful allocations so far
  std::uint64_t failures = 0;     // allocations that yielded null
  std::uint64_t frees = 0;
  std::uint64_t bytes = 0;  // bytes handed out so far
  std::int64_t liveBlocks() const { return static_cast<std::int64_t>(allocations - frees); }
};
PELGRIN_PLATFORM_API AllocationStats allocationStats();

// --- Service directory ------------------------------------------------------------------------
// Whether the directory answers the FactoryRegistry id; on by default.
PELGRIN_PLATFORM_API void offerFactoryRegistry(bool offered);

}  // namespace host
