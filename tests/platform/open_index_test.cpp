// The hash index under INI groups and documents, driven with hashes that collide on purpose:
// every item stays findable through inserts, removals (which move colliding entries back, also
// across the end of the table), growth and renumbering.
#include "hostplatform/services/open_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace {

using host::ini::OpenIndex;

std::uint32_t find(const OpenIndex& index, std::uint32_t hash, std::uint32_t item) {
  return index.find(hash, [&](std::uint32_t candidate) { return candidate == item; });
}

TEST(OpenIndexTest, FindsEveryItemThroughCollisionsRemovalsAndGrowth) {
  // A few hashes for many items, whose home buckets are the last and the first of a table of
  // any size, so that probes run in long chains and wrap around.
  const std::uint32_t hashes[] = {UINT32_MAX, UINT32_MAX - 1, UINT32_MAX - 2, 0, 1, 1 << 20};
  OpenIndex index;
  index.reset(4);
  std::map<std::uint32_t, std::uint32_t> model;  // item -> hash
  std::mt19937 random(7);
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t item = random() % 48;
    if (const auto held = model.find(item); held != model.end()) {
      index.erase(held->second, item);
      model.erase(held);
    } else {
      const std::uint32_t hash = hashes[random() % std::size(hashes)];
      index.insert(hash, item);
      model.emplace(item, hash);
    }
    ASSERT_EQ(index.size(), model.size());
    for (std::uint32_t other = 0; other < 48; ++other) {
      const auto held = model.find(other);
      for (const std::uint32_t hash : hashes) {
        const bool expected = held != model.end() && held->second == hash;
        ASSERT_EQ(find(index, hash, other), expected ? other : OpenIndex::none)
            << "step " << step << ", item " << other << ", hash " << hash;
      }
    }
  }

  index.renumber([](std::uint32_t item) { return item + 100; });
  for (const auto& [item, hash] : model) EXPECT_EQ(find(index, hash, item + 100), item + 100);
}

TEST(OpenIndexTest, AnEmptyIndexFindsNothingAndGrowsOnFirstInsert) {
  OpenIndex index;
  index.reset(0);
  EXPECT_EQ(find(index, 1, 0), OpenIndex::none);
  index.insert(1, 0);
  EXPECT_EQ(find(index, 1, 0), 0u);
}

}  // namespace
