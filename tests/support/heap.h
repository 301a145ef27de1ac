// The test process's C++ heap: the global operator new and delete, replaced (by malloc and free)
// for every library in the process, libpelgrin.so loaded with dlopen included, so that a test can
// make allocations fail and learn when chosen blocks are given back. Our strings and containers
// allocate here, not through the host allocator. Linked only into the test programs that need it
// (an object library of its own, not part of the support library, as it replaces the operators
// for the whole program). Not thread-safe: tests use it around single-threaded code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace pelgrin::testing {

// From now on `successes` more allocations succeed and every later one fails (std::bad_alloc,
// or null for the nothrow forms) until stopFailingNew().
void failNewAfter(std::uint64_t successes) noexcept;
void stopFailingNew() noexcept;
// How many allocations failed since the last failNewAfter.
std::uint64_t failedNews() noexcept;

// Fails allocations from `successes` on while it lives.
class FailingNew {
 public:
  explicit FailingNew(std::uint64_t successes) noexcept { failNewAfter(successes); }
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;
  ~FailingNew() { stopFailingNew(); }
};

// Tells, while it lives, when the blocks that hold chosen addresses are given back: how a test
// sees that an object the system owns is destroyed, and in which order. One at a time. A watch
// that is never destroyed (a process ending through exit) keeps watching to the very end, static
// destructors included.
class ReleaseWatch {
 public:
  ReleaseWatch() noexcept;
  ReleaseWatch(const ReleaseWatch&) = delete;
  ReleaseWatch& operator=(const ReleaseWatch&) = delete;
  ~ReleaseWatch();

  // `released` runs once, inside operator delete, when the block that holds `address` is given
  // back. It may allocate; it must not throw.
  void watch(const void* address, std::function<void()> released);

  // Called by operator delete for every block it gives back.
  void notice(const void* block) noexcept;

 private:
  struct Watched {
    const void* address;
    std::function<void()> released;
    bool seen = false;
  };
  std::deque<Watched> watched_;  // a callback may watch more while another runs
};

}  // namespace pelgrin::testing
