// LiveSlotIndex: a Fenwick tree over an array of slots, each live or dead. It answers "how many
// are live", "which slot holds the n-th live one" and "how many live ones precede this slot" in
// O(log n), so that a group can hand out positions over its key slots while keys are deleted
// anywhere, front included, in O(log n). Counts are 32 bits wide: a group holds fewer slots than
// that (see OpenIndex::maxItem). Only making one allocates; marking and filling never throw.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::ini {

class LiveSlotIndex {
 public:
  LiveSlotIndex() noexcept = default;
  // Room for `capacity` slots, all dead.
  explicit LiveSlotIndex(std::size_t capacity) : tree_(capacity == 0 ? 0 : capacity + 1, 0) {}

  // How many slots the tree has room for; slots at or past it need a new tree first.
  std::size_t capacity() const noexcept { return tree_.empty() ? 0 : tree_.size() - 1; }
  std::size_t liveCount() const noexcept { return liveCount_; }

  // Marks the first `slots` slots (at most capacity()) live where isLive(slot) says so. Only for
  // a tree whose slots are all dead. Linear in the capacity.
  template <class IsLive>
  void fill(std::size_t slots, IsLive isLive) noexcept {
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (isLive(slot)) {
        tree_[slot + 1] = 1;
        ++liveCount_;
      }
    }
    const std::size_t last = capacity();
    for (std::size_t node = 1; node <= last; ++node) {
      const std::size_t parent = node + (node & (~node + 1));
      if (parent <= last) tree_[parent] += tree_[node];
    }
  }

  // Marks the first `slots` slots live where isLive(slot) says so, and all others dead, whatever
  // the tree held before. Linear in the capacity.
  template <class IsLive>
  void refill(std::size_t slots, IsLive isLive) noexcept {
    std::fill(tree_.begin(), tree_.end(), 0);
    liveCount_ = 0;
    fill(slots, isLive);
  }

  void markLive(std::size_t slot) noexcept { add(slot, 1); }
  void markDead(std::size_t slot) noexcept { add(slot, -1); }

  // How many live slots stand before `slot`: the position of the one in `slot`, when it is live.
  std::size_t liveBefore(std::size_t slot) const noexcept {
    std::size_t count = 0;
    for (std::size_t node = std::min(slot, capacity()); node != 0; node &= node - 1) {
      count += tree_[node];
    }
    return count;
  }

  // The slot of the live one at `position` (from 0); `position` must be below liveCount().
  std::size_t slotAt(std::size_t position) const noexcept {
    std::size_t node = 0;
    std::size_t remaining = position + 1;
    for (std::size_t step = std::bit_floor(capacity()); step != 0; step >>= 1) {
      if (node + step < tree_.size() && tree_[node + step] < remaining) {
        node += step;
        remaining -= tree_[node];
      }
    }
    return node;  // the tree is 1-based: node + 1 holds the n-th, which is slot `node`
  }

 private:
  void add(std::size_t slot, int delta) noexcept {
    liveCount_ += static_cast<std::size_t>(delta);
    for (std::size_t node = slot + 1; node < tree_.size(); node += node & (~node + 1)) {
      tree_[node] += static_cast<std::uint32_t>(delta);
    }
  }

  std::vector<std::uint32_t> tree_;  // tree_[0] is unused
  std::size_t liveCount_ = 0;
};

}  // namespace host::ini
