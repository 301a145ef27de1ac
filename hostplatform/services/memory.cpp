// The host allocator: malloc and free behind the counters and the failure injection that hosts
// and tests steer through host_control.h.
#include "platform/memory.h"

#include <cstdlib>
#include <mutex>

#include "hostplatform/test_hooks.h"

namespace {

struct AllocatorState {
  std::mutex mutex;
  host::AllocationStats stats;
  bool injecting = false;           // whether allocations are counted down to failure
  std::uint64_t successesLeft = 0;  // meaningful only while injecting
};

// Constant-initialized and trivially destroyed, so that objects freed by other static
// destructors at exit still find it intact.
constinit AllocatorState state;

}  // namespace

namespace platform {

void* allocateMemory(std::size_t size) noexcept {
  std::lock_guard lock(state.mutex);
  if (state.injecting) {
    if (state.successesLeft == 0) {
      ++state.stats.failures;
      return nullptr;
    }
    --state.successesLeft;
  }
  // malloc(0) may give null or a shared pointer; every allocation must be a distinct block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    ++state.stats.failures;
    return nullptr;
  }
  ++state.stats.allocations;
  state.stats.bytes += size;
  return block;
}

void freeMemory(void* block) noexcept {
  if (block == nullptr) return;
  std::free(block);
  std::lock_guard lock(state.mutex);
  ++state.stats.frees;
}

}  // namespace platform

namespace host {

void failAllocationsAfter(std::uint64_t successes) {
  std::lock_guard lock(state.mutex);
  state.injecting = true;
  state.successesLeft = successes;
}

void stopFailingAllocations() {
  std::lock_guard lock(state.mutex);
  state.injecting = false;
  state.successesLeft = 0;
}

AllocationStats allocationStats() {
  std::lock_guard lock(state.mutex);
  return state.stats;
}

}  // namespace host
