// Failure injection for the global operator new, which every library in the test process uses
// (libpelgrin.so loaded with dlopen included): our strings and containers allocate through it,
// not through the host allocator. Linked into the test programs that need it; it replaces the
// operator for the whole process. Not thread-safe: tests arm it around single-threaded code.
#pragma once

#include <cstdint>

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

}  // namespace pelgrin::testing
