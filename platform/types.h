// Type descriptions of the runtime. A TypeObject describes one type and lives as long as the
// runtime; a TypeRef is a one-word handle to it. Sequence types are interned, so two getters for
// the same element type give equal TypeRefs. Type objects are immutable and safe to share.
#pragma once

#include <cstdint>
#include <string_view>

#include "export.h"

namespace platform {

enum class TypeKind : std::uint8_t {
  voidValue,
  string,
  boolean,
  int32,
  sequence,
  propertyDescriptor,
  contentTypeRecord,
};

class TypeObject;

class PELGRIN_PLATFORM_API TypeRef {
 public:
  // A null TypeRef names no type at all (the type of an empty PropertyDescriptor).
  constexpr TypeRef() noexcept = default;
  explicit constexpr TypeRef(const TypeObject* type) noexcept : type_(type) {}

  bool isNull() const noexcept { return type_ == nullptr; }
  const TypeObject* object() const noexcept { return type_; }
  // The kind, the name ("string", "[]string", ...) and, for a sequence, the element type. A null
  // TypeRef reports the void kind and an empty name.
  TypeKind kind() const noexcept;
  std::string_view name() const noexcept;
  TypeRef elementType() const noexcept;

  friend constexpr bool operator==(TypeRef a, TypeRef b) noexcept { return a.type_ == b.type_; }

 private:
  const TypeObject* type_ = nullptr;
};

// The runtime's type object. Slot order matters to hosts: slot 1 fills a TypeRef.
class TypeObject {
 public:
  virtual std::string_view name() const noexcept = 0;          // slot 0
  virtual void fillTypeRef(TypeRef& out) const noexcept = 0;   // slot 1
  virtual TypeKind kind() const noexcept = 0;                  // slot 2
  virtual const TypeObject* elementType() const noexcept = 0;  // slot 3: null but for sequences

 protected:
  ~TypeObject() = default;
};

using TypeGetter = const TypeObject& (*)();

PELGRIN_PLATFORM_API const TypeObject& voidType() noexcept;
PELGRIN_PLATFORM_API const TypeObject& stringType() noexcept;
PELGRIN_PLATFORM_API const TypeObject& booleanType() noexcept;
PELGRIN_PLATFORM_API const TypeObject& int32Type() noexcept;
PELGRIN_PLATFORM_API const TypeObject& propertyDescriptorType() noexcept;
PELGRIN_PLATFORM_API const TypeObject& contentTypeRecordType() noexcept;
// The sequence type of depth 1 over `element`.
PELGRIN_PLATFORM_API const TypeObject& sequenceType(const TypeObject& element);

// The TypeRef that a type object's slot 1 fills.
inline TypeRef typeRefOf(const TypeObject& type) noexcept {
  TypeRef ref;
  type.fillTypeRef(ref);
  return ref;
}

}  // namespace platform
