// Records that cross the boundary between the runtime, components and hosts.
//
// PropertyDescriptor and ChangeRecord have fixed layouts without gaps (14 and 45 bytes on a
// 32-bit target; the same rule measured in words elsewhere). Their fields are therefore stored
// as raw words and read through accessors; each record still owns what it holds and destroys it
// with itself. Whoever sends a record to a listener lends it for the call only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "any_value.h"
#include "export.h"
#include "object.h"
#include "types.h"
#include "wide_string.h"

namespace platform {

inline constexpr std::size_t wordSize = sizeof(void*);

// What a command tells its listener with every call: who ran it, on what, with which argument.
struct CommandNotice {
  ObjectRef source;
  ObjectRef second;
  WideString command;
  AnyValue argument;
};

// A content type: its type name and a second string that qualifies it.
struct ContentTypeRecord {
  WideString typeName;
  WideString qualifier;

  friend bool operator==(const ContentTypeRecord&, const ContentTypeRecord&) = default;
};

// Describes one property: name, handle, type and attribute bits.
class PELGRIN_PLATFORM_API PropertyDescriptor {
 public:
  static constexpr std::size_t nameOffset = 0;
  static constexpr std::size_t handleOffset = wordSize;
  static constexpr std::size_t typeOffset = wordSize + 4;
  static constexpr std::size_t attributesOffset = 2 * wordSize + 4;
  static constexpr std::size_t recordSize = 2 * wordSize + 6;

  // The empty descriptor: empty name, handle 0, null type, attributes 0.
  PropertyDescriptor() noexcept;
  PropertyDescriptor(WideString name, std::int32_t handle, TypeRef type, std::uint16_t attributes);
  PropertyDescriptor(const PropertyDescriptor& other);
  PropertyDescriptor(PropertyDescriptor&& other) noexcept;
  PropertyDescriptor& operator=(const PropertyDescriptor& other);
  PropertyDescriptor& operator=(PropertyDescriptor&& other) noexcept;
  ~PropertyDescriptor();

  WideString name() const;
  std::int32_t handle() const noexcept { return layout_.handle; }
  TypeRef type() const noexcept { return TypeRef(layout_.type); }
  std::uint16_t attributes() const noexcept { return layout_.attributes; }

 private:
  struct [[gnu::packed]] Layout {
    void* name;
    std::int32_t handle;
    const TypeObject* type;
    std::uint16_t attributes;
  };
  Layout layout_;
};

// A change notice for ChangeListener::propertyChanged.
class PELGRIN_PLATFORM_API ChangeRecord {
 public:
  static constexpr std::size_t sourceOffset = 0;
  static constexpr std::size_t nameOffset = wordSize;
  static constexpr std::size_t flagOffset = 2 * wordSize;
  static constexpr std::size_t handleOffset = 2 * wordSize + 1;
  static constexpr std::size_t firstValueOffset = 2 * wordSize + 5;
  static constexpr std::size_t secondValueOffset = 6 * wordSize + 5;
  static constexpr std::size_t recordSize = 10 * wordSize + 5;

  ChangeRecord(ObjectRef source, WideString name, std::uint8_t flag, std::int32_t handle,
               AnyValue firstValue, AnyValue secondValue);
  ChangeRecord(const ChangeRecord&) = delete;
  ChangeRecord& operator=(const ChangeRecord&) = delete;
  // Destroys secondValue, firstValue, name and source, in that order.
  ~ChangeRecord();

  Interface* source() const noexcept { return static_cast<Interface*>(layout_.source); }
  WideString name() const;
  std::uint8_t flag() const noexcept { return layout_.flag; }
  std::int32_t handle() const noexcept { return layout_.handle; }
  AnyValue firstValue() const;
  AnyValue secondValue() const;

 private:
  struct [[gnu::packed]] Layout {
    void* source;
    void* name;
    std::uint8_t flag;
    std::int32_t handle;
    std::byte firstValue[sizeof(AnyValueWords)];
    std::byte secondValue[sizeof(AnyValueWords)];
  };
  Layout layout_;
};

// The layouts hosts rely on, measured in words: one word for a string, a reference or a type,
// four for a value. On a 32-bit target these are the literal sizes and offsets hosts were built
// against: a 14-byte PropertyDescriptor and a 45-byte ChangeRecord whose handle lies at byte 9.
static_assert(sizeof(WideString) == wordSize);
static_assert(sizeof(ByteString) == wordSize);
static_assert(sizeof(TypeRef) == wordSize);
static_assert(sizeof(ObjectRef) == wordSize);
static_assert(sizeof(AnyValue) == 4 * wordSize);
static_assert(sizeof(AnyValueWords) == 4 * wordSize);
static_assert(sizeof(PropertyDescriptor) == PropertyDescriptor::recordSize);
static_assert(sizeof(ChangeRecord) == ChangeRecord::recordSize);
static_assert(sizeof(CommandNotice) == 7 * wordSize);
static_assert(sizeof(ContentTypeRecord) == 2 * wordSize);
static_assert(wordSize != 4 ||
              (sizeof(AnyValue) == 16 && sizeof(PropertyDescriptor) == 14 &&
               PropertyDescriptor::typeOffset == 8 && PropertyDescriptor::attributesOffset == 12 &&
               sizeof(ChangeRecord) == 45 && ChangeRecord::flagOffset == 8 &&
               ChangeRecord::handleOffset == 9 && ChangeRecord::firstValueOffset == 13 &&
               ChangeRecord::secondValueOffset == 29));

}  // namespace platform
