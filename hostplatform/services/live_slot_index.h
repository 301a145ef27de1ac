// LiveSlotIndex: a Fenwick tree over an array of slots, each live or dead. It answers "how many
// are live", "which slot holds the n-th live one" and "how many live ones precede this slot" in
// O(log n), so that a group can hand out
// positions over its key slots while keys are deleted anywhere, front included, in O(log n).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace host::ini {

class LiveSlotIndex {
 public:
  // How many slots the tree has room for; slots at or past it need a rebuild first.
  std::size_t capacity() const noexcept { return tree_.empty() ? 0 : tree_.size() - 1; }
  std::size_t liveCount() const noexcept { return liveCount_; }

  // Starts over with room for `capacity` slots, the first `isLive.size()` of them as given and
  // the rest dead. Linear in `capacity`.
  void rebuild(const std::vector<bool>& isLive, std::size_t capacity) {
    tree_.assign(capacity + 1, 0);
    liveCount_ = 0;
    for (std::size_t slot = 0; slot < isLive.size(); ++slot) {
      if (isLive[slot]) {
        tree_[slot + 1] = 1;
        ++liveCount_;
      }
    }
    for (std::size_t node = 1; node <= capacity; ++node) {
      const std::size_t parent = node + (node & (~node + 1));
      if (parent <= capacity) tree_[parent] += tree_[node];
    }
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
      tree_[node] += static_cast<std::size_t>(delta);
    }
  }

  std::vector<std::size_t> tree_;  // tree_[0] is unused
  std::size_t liveCount_ = 0;
};

}  // namespace host::ini
