// ListenerContainer: an ordered set of listener interfaces, each held by a counted reference, so
// a listener stays alive (and safe to call) while it is registered even if its owner let go.
//
// Adding a listener that is already registered does nothing; removing one that is not
// registered does nothing. Listeners are compared by interface pointer. An Iterator walks a
// snapshot taken when it was made: listeners added or removed during the walk (also by a
// listener being notified) do not change it, and every listener in it stays alive until the
// iterator is gone. Not thread-safe.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "export.h"
#include "object.h"

namespace platform {

class PELGRIN_PLATFORM_API ListenerContainer {
 public:
  ListenerContainer() = default;
  ListenerContainer(const ListenerContainer&) = delete;
  ListenerContainer& operator=(const ListenerContainer&) = delete;

  // Each gives the number of listeners afterwards. A null listener is ignored.
  std::int32_t insert(const ObjectRef& listener);
  std::int32_t remove(const ObjectRef& listener);
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(listeners_.size()); }

  class Iterator;
  // Empties the container into an iterator over what it held, allocating nothing: for the last
  // notice of a source that is going, which must not fail for want of memory. Listeners that
  // remove themselves meanwhile find the container empty; every one is still told.
  Iterator takeAll() noexcept;

  class Iterator {
   public:
    explicit Iterator(const ListenerContainer& container) : snapshot_(container.listeners_) {}
    // Walks the listeners that `taken` held, which it now owns.
    explicit Iterator(std::vector<ObjectRef>&& taken) noexcept : snapshot_(std::move(taken)) {}
    bool hasMore() const noexcept { return next_ < snapshot_.size(); }
    // The next listener's interface pointer, borrowed from the snapshot; null past the end.
    Interface* next() noexcept { return hasMore() ? snapshot_[next_++].get() : nullptr; }

   private:
    std::vector<ObjectRef> snapshot_;
    std::size_t next_ = 0;
  };

 private:
  std::vector<ObjectRef> listeners_;
};

inline ListenerContainer::Iterator ListenerContainer::takeAll() noexcept {
  return Iterator(std::move(listeners_));
}

}  // namespace platform
