// The host allocator: every object the system hands across the module boundary comes from here
// and goes back here. Allocation yields null when no memory is left; nothing here throws.
// Not thread-safe beyond what malloc gives; the fault-injection controls are for tests only.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "export.h"

namespace platform {

// Returns a block of at least `size` bytes aligned for any scalar type, or null.
PELGRIN_PLATFORM_API void* allocateMemory(std::size_t size) noexcept;
// Frees a block from allocateMemory; null is ignored.
PELGRIN_PLATFORM_API void freeMemory(void* block) noexcept;

// Allocates and constructs a T in host memory. Returns null (and constructs nothing) when the
// allocator yields nothing. The result is released with destroyObject, or, for counted objects,
// by the last release of a reference.
template <class T, class... Args>
T* createObject(Args&&... args) {
  void* block = allocateMemory(sizeof(T));
  if (block == nullptr) return nullptr;
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    freeMemory(block);
    throw;
  }
}

// Destroys an object made by createObject and returns its memory. Null is ignored.
template <class T>
void destroyObject(T* object) noexcept {
  if (object == nullptr) return;
  object->~T();
  freeMemory(object);
}

}  // namespace platform
