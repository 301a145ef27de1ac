// The replaced global operator new and delete: malloc and free, behind a countdown to failure,
// with a look at every block given back for a ReleaseWatch.
#include "tests/support/heap.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

bool failing = false;
std::uint64_t successesLeft = 0;
std::uint64_t failures = 0;
pelgrin::testing::ReleaseWatch* activeWatch = nullptr;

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

void release(void* block) noexcept {
  if (block != nullptr && activeWatch != nullptr) activeWatch->notice(block);
  std::free(block);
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

ReleaseWatch::ReleaseWatch() noexcept {
  activeWatch = this;
}

ReleaseWatch::~ReleaseWatch() {
  activeWatch = nullptr;
}

void ReleaseWatch::watch(const void* address, std::function<void()> released) {
  watched_.push_back(Watched{address, std::move(released)});
}

void ReleaseWatch::notice(const void* block) noexcept {
  const auto* first = static_cast<const char*>(block);
  const char* const end = first + ::malloc_usable_size(const_cast<void*>(block));
  // By index: a callback may watch more, and its own releases come back here.
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    const auto* address = static_cast<const char*>(watched_[i].address);
    if (watched_[i].seen || address < first || address >= end) continue;
    watched_[i].seen = true;
    watched_[i].released();
  }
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
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}
