// The replaced global operator new and delete: malloc and free, behind a countdown to failure.
#include "tests/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

bool failing = false;
std::uint64_t successesLeft = 0;
std::uint64_t failures = 0;

void* allocate(std::size_t size) noexcept {
  if (failing) {
    if (successesLeft == 0) {
      ++failures;
      return nullptr;
    }
    --successesLeft;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

namespace pelgrin::testing {

void failNewAfter(std::uint64_t successes) noexcept {
  failing = true;
  successesLeft = successes;
  failures = 0;
}

void stopFailingNew() noexcept {
  failing = false;
}

std::uint64_t failedNews() noexcept {
  return failures;
}

}  // namespace pelgrin::testing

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
