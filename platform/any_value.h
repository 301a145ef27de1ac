// AnyValue: the runtime's typed value, four words wide: a TypeRef, a data word and two words that
// belong to the runtime. A new AnyValue is void (the void type, data word 0). Values own what
// they hold; copies are deep. Not thread-safe.
#pragma once

#include <cstdint>

#include "export.h"
#include "types.h"
#include "wide_string.h"

namespace platform {

class ValueArray;
struct ContentTypeRecord;
class PropertyDescriptor;

// The four words of an AnyValue, for records whose fixed layout stores a value as raw words.
struct AnyValueWords {
  const TypeObject* type;
  std::uintptr_t data;
  std::uintptr_t runtime[2];
};

class PELGRIN_PLATFORM_API AnyValue {
 public:
  AnyValue() noexcept;
  AnyValue(const AnyValue& other);
  AnyValue(AnyValue&& other) noexcept;
  AnyValue& operator=(const AnyValue& other);
  AnyValue& operator=(AnyValue&& other) noexcept;
  ~AnyValue();

  static AnyValue ofBoolean(bool value);
  static AnyValue ofInt32(std::int32_t value);
  static AnyValue ofString(WideString value);
  // A sequence value; its type is the sequence type over the array's element type.
  static AnyValue ofArray(ValueArray value);
  static AnyValue ofContentTypeRecord(ContentTypeRecord value);
  static AnyValue ofPropertyDescriptor(const PropertyDescriptor& value);
  // The default value of a type: false, 0, an empty string, an empty sequence, an empty record;
  // void for the void type and for a null TypeRef.
  static AnyValue defaultOf(TypeRef type);

  void clear() noexcept;  // back to void

  TypeRef type() const noexcept { return TypeRef(type_); }
  bool isVoid() const noexcept;
  bool hasType(TypeRef type) const noexcept { return this->type() == type; }

  // The held value when it has that type; null otherwise. Pointers stay valid until the value
  // changes or is destroyed.
  const bool* boolean() const noexcept;
  const std::int32_t* int32() const noexcept;
  const WideString* string() const noexcept;
  const ValueArray* array() const noexcept;
  const ContentTypeRecord* contentTypeRecord() const noexcept;
  const PropertyDescriptor* propertyDescriptor() const noexcept;

  // Hands the four words over and leaves this value void; adoptWords takes them back.
  AnyValueWords releaseWords() noexcept;
  static AnyValue adoptWords(const AnyValueWords& words) noexcept;

 private:
  const TypeObject* type_;
  std::uintptr_t data_ = 0;
  std::uintptr_t runtime_[2] = {0, 0};
};

}  // namespace platform
