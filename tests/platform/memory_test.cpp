// The host allocator: distinct blocks, its counters, and failure injection as createObject and
// its callers meet it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "hostplatform/host_control.h"
#include "hostplatform/test_hooks.h"
#include "platform/memory.h"

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { before = host::allocationStats(); }
  void TearDown() override {
    host::stopFailingAllocations();
    EXPECT_EQ(host::allocationStats().liveBlocks(), before.liveBlocks());
  }

  host::AllocationStats before;
};

TEST_F(MemoryTest, EveryAllocationIsADistinctCountedBlock) {
  void* empty = platform::allocateMemory(0);
  void* otherEmpty = platform::allocateMemory(0);
  void* block = platform::allocateMemory(24);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(otherEmpty, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(empty, otherEmpty);

  host::AllocationStats during = host::allocationStats();
  EXPECT_EQ(during.allocations - before.allocations, 3u);
  EXPECT_EQ(during.bytes - before.bytes, 24u);
  EXPECT_EQ(during.liveBlocks() - before.liveBlocks(), 3);

  platform::freeMemory(empty);
  platform::freeMemory(otherEmpty);
  platform::freeMemory(block);
  platform::freeMemory(nullptr);
  EXPECT_EQ(host::allocationStats().frees - before.frees, 3u) << "null is not a free";
}

TEST_F(MemoryTest, InjectedFailuresLetTheGivenNumberThrough) {
  for (std::uint64_t successes : {0u, 1u, 3u}) {
    SCOPED_TRACE(successes);
    const host::AllocationStats start = host::allocationStats();
    host::failAllocationsAfter(successes);
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(platform::allocateMemory(8));
    host::stopFailingAllocations();

    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i] != nullptr, i < successes) << "allocation " << i;
      platform::freeMemory(blocks[i]);
    }
    EXPECT_EQ(host::allocationStats().failures - start.failures, 5 - successes);
  }
  void* block = platform::allocateMemory(8);
  EXPECT_NE(block, nullptr) << "stopping the injection lets allocations succeed again";
  platform::freeMemory(block);
}

struct Tracked {
  static inline int constructed = 0;
  static inline int destroyed = 0;
  explicit Tracked(bool fail) {
    if (fail) throw std::runtime_error("refused");
    ++constructed;
  }
  ~Tracked() { ++destroyed; }
};

TEST_F(MemoryTest, CreateObjectConstructsNothingWithoutMemory) {
  Tracked::constructed = Tracked::destroyed = 0;
  host::failAllocationsAfter(0);
  EXPECT_EQ(platform::createObject<Tracked>(false), nullptr);
  host::stopFailingAllocations();
  EXPECT_EQ(Tracked::constructed, 0);

  Tracked* made = platform::createObject<Tracked>(false);
  ASSERT_NE(made, nullptr);
  platform::destroyObject(made);
  platform::destroyObject<Tracked>(nullptr);
  EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(MemoryTest, CreateObjectReturnsTheBlockWhenTheConstructorThrows) {
  EXPECT_THROW(platform::createObject<Tracked>(true), std::runtime_error);
  // TearDown checks that no block stayed live.
}

}  // namespace
