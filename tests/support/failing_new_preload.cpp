// Preloaded into a program run by a test (LD_PRELOAD), this replaces the global operator new
// and delete for the whole process, so that the test can make allocations fail in a program it
// cannot link against: with PELGRIN_TEST_FAIL_NEW=N, the allocation numbered N (from 0) fails
// (std::bad_alloc, or null for the nothrow forms); with PELGRIN_TEST_FAIL_NEW_FROM=N, that one
// and every later one, as when memory has run out.
#include <cstdlib>
#include <new>

namespace {

constexpr unsigned long long never = ~0ull;
bool configured = false;
unsigned long long failAt = never;
bool failLater = false;
unsigned long long allocations = 0;

void configure() noexcept {
  configured = true;
  if (const char* single = std::getenv("PELGRIN_TEST_FAIL_NEW")) {
    failAt = std::strtoull(single, nullptr, 10);
  } else if (const char* from = std::getenv("PELGRIN_TEST_FAIL_NEW_FROM")) {
    failAt = std::strtoull(from, nullptr, 10);
    failLater = true;
  }
}

void* allocate(std::size_t size) noexcept {
  if (!configured) configure();
  const unsigned long long number = allocations++;
  if (number == failAt || (failLater && number > failAt)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Aligned forms are left to the library: they pair with their own deletes.
void* operator new(std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
