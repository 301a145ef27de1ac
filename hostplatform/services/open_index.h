// OpenIndex: a hash index over numbered items that live elsewhere (a group's key slots, a
// document's groups). It keeps, in one flat array, each item's number beside its 32-bit hash,
// so that a lookup compares hashes in the array and looks at an item only when its hash matches;
// adding and removing allocate nothing unless the array must grow. Open addressing with linear
// probing; removal shifts the entries behind back, so no tombstones build up.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace host::ini {

// The hash that every OpenIndex of INI names is keyed by.
inline std::uint32_t hashOfName(std::string_view name) noexcept {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

class OpenIndex {
 public:
  static constexpr std::uint32_t none = UINT32_MAX;
  // The largest item number an index takes.
  static constexpr std::size_t maxItem = UINT32_MAX - 1;

  std::size_t size() const noexcept { return size_; }

  // Starts over, empty, with room for `items` without growing; room for none allocates nothing.
  void reset(std::size_t items) {
    size_ = 0;
    if (items == 0) {
      buckets_.clear();
    } else {
      buckets_.assign(bucketCountFor(items), Bucket{});
    }
  }

  // The item with hash `hash` for which `matches(item)` holds, or `none`.
  template <class Matches>
  std::uint32_t find(std::uint32_t hash, Matches matches) const {
    if (buckets_.empty()) return none;
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Bucket& bucket = buckets_[at];
      if (bucket.item == none) return none;
      if (bucket.hash == hash && matches(bucket.item)) return bucket.item;
    }
  }

  // Asks the processor to fetch the bucket where a lookup of `hash` starts, ahead of the lookup:
  // in an index bigger than the caches, each lookup would otherwise wait for memory.
  void prefetch(std::uint32_t hash) const noexcept {
    if (!buckets_.empty()) __builtin_prefetch(&buckets_[hash & (buckets_.size() - 1)]);
  }

  // Grows, when needed, so that the next insert cannot fail. Changes nothing when it throws.
  void makeRoomForOneMore() {
    if ((size_ + 1) * 4 <= buckets_.size() * 3) return;
    std::vector<Bucket> grown(bucketCountFor(2 * std::max<std::size_t>(size_, 4)));
    std::swap(buckets_, grown);
    for (const Bucket& bucket : grown) {
      if (bucket.item != none) place(bucket);
    }
  }

  // Adds an item that the index does not hold. Changes nothing when it throws.
  void insert(std::uint32_t hash, std::size_t item) {
    if (item > maxItem) throw std::length_error("OpenIndex: too many items");
    makeRoomForOneMore();
    place(Bucket{hash, static_cast<std::uint32_t>(item)});
    ++size_;
  }

  // Removes an item that the index holds under `hash`.
  void erase(std::uint32_t hash, std::size_t item) noexcept {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t hole = hash & mask;
    while (buckets_[hole].item != item) hole = (hole + 1) & mask;
    // Move back every entry behind the hole that may stand there: one whose home bucket does
    // not lie between the hole and where it stands now.
    for (std::size_t at = (hole + 1) & mask; buckets_[at].item != none; at = (at + 1) & mask) {
      const std::size_t home = buckets_[at].hash & mask;
      const bool homeInRange =
          hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
      if (homeInRange) continue;
      buckets_[hole] = buckets_[at];
      hole = at;
    }
    buckets_[hole] = Bucket{};
    --size_;
  }

  // Gives every item a new number: renumber(item) is the new one.
  template <class Renumber>
  void renumber(Renumber newNumber) noexcept {
    for (Bucket& bucket : buckets_) {
      if (bucket.item != none) bucket.item = static_cast<std::uint32_t>(newNumber(bucket.item));
    }
  }

 private:
  struct Bucket {
    std::uint32_t hash = 0;
    std::uint32_t item = none;
  };

  // At most three quarters full, so that probes stay short.
  static std::size_t bucketCountFor(std::size_t items) {
    return std::bit_ceil(std::max<std::size_t>(8, items + items / 3 + 1));
  }

  void place(Bucket entry) noexcept {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t at = entry.hash & mask;
    while (buckets_[at].item != none) at = (at + 1) & mask;
    buckets_[at] = entry;
  }

  std::vector<Bucket> buckets_;
  std::size_t size_ = 0;
};

}  // namespace host::ini
