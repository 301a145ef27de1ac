// ValueArray: the runtime's array of values of one element type, one word wide. Elements are
// AnyValues of the element type. The array owns its element type and elements behind that word;
// the empty array of void elements holds no memory. Copies are deep. Not thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "any_value.h"
#include "export.h"
#include "types.h"

namespace platform {

class PELGRIN_PLATFORM_API ValueArray {
 public:
  // An empty array of void elements.
  ValueArray() noexcept;
  // `count` default elements of `elementType` (see AnyValue::defaultOf).
  ValueArray(TypeRef elementType, std::uint32_t count);
  // The given elements, which must have the element type; others are stored as the default.
  ValueArray(TypeRef elementType, std::initializer_list<AnyValue> elements);

  ValueArray(const ValueArray& other);
  ValueArray(ValueArray&& other) noexcept;
  ValueArray& operator=(const ValueArray& other);
  ValueArray& operator=(ValueArray&& other) noexcept;
  ~ValueArray();

  TypeRef elementType() const noexcept;
  std::uint32_t size() const noexcept;
  // Element i; a void value past the end.
  const AnyValue& at(std::uint32_t i) const noexcept;
  // Replaces element i when it exists and `value` has the element type; returns whether it did.
  bool set(std::uint32_t i, AnyValue value);

  void* releaseWord() noexcept;
  static ValueArray adoptWord(void* word) noexcept;

 private:
  struct Rep;
  explicit ValueArray(std::unique_ptr<Rep> rep) noexcept;
  std::unique_ptr<Rep> rep_;  // null is the empty array of void elements
};

static_assert(sizeof(ValueArray) == sizeof(void*));

}  // namespace platform
