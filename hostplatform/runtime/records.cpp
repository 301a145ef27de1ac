// PropertyDescriptor and ChangeRecord: fixed, gap-free layouts whose strings, values and
// references are kept as raw words. Ownership moves in and out of those words through the
// adopt/release functions of the types they stand for.
#include "platform/records.h"

#include <cstring>
#include <utility>

#include "platform/value_array.h"

namespace platform {

namespace {

// A copy of the string a raw word holds; the word keeps its text, even if the copy throws.
WideString copyOfStringWord(void* word) {
  struct Borrowed {
    WideString text;
    ~Borrowed() { text.releaseWord(); }
  } borrowed{WideString::adoptWord(word)};
  return borrowed.text;
}

void destroyStringWord(void* word) noexcept {
  WideString::adoptWord(word);
}

AnyValueWords readValueWords(const std::byte* bytes) noexcept {
  AnyValueWords words;
  std::memcpy(&words, bytes, sizeof words);
  return words;
}

void writeValueWords(std::byte* bytes, AnyValue value) noexcept {
  const AnyValueWords words = value.releaseWords();
  std::memcpy(bytes, &words, sizeof words);
}

// A copy of the value raw words hold; the words keep their value, even if the copy throws.
AnyValue copyOfValueWords(const std::byte* bytes) {
  struct Borrowed {
    AnyValue value;
    ~Borrowed() { value.releaseWords(); }
  } borrowed{AnyValue::adoptWords(readValueWords(bytes))};
  return borrowed.value;
}

void destroyValueWords(const std::byte* bytes) noexcept {
  AnyValue::adoptWords(readValueWords(bytes));
}

}  // namespace

// --- PropertyDescriptor -------------------------------------------------------------------------

PropertyDescriptor::PropertyDescriptor() noexcept : layout_{nullptr, 0, nullptr, 0} {
  static_assert(offsetof(Layout, name) == nameOffset);
  static_assert(offsetof(Layout, handle) == handleOffset);
  static_assert(offsetof(Layout, type) == typeOffset);
  static_assert(offsetof(Layout, attributes) == attributesOffset);
  static_assert(sizeof(Layout) == recordSize);
}

PropertyDescriptor::PropertyDescriptor(WideString name, std::int32_t handle, TypeRef type,
                                       std::uint16_t attributes)
    : layout_{name.releaseWord(), handle, type.object(), attributes} {}

PropertyDescriptor::PropertyDescriptor(const PropertyDescriptor& other)
    : layout_{copyOfStringWord(other.layout_.name).releaseWord(), other.layout_.handle,
              other.layout_.type, other.layout_.attributes} {}

PropertyDescriptor::PropertyDescriptor(PropertyDescriptor&& other) noexcept
    : layout_(other.layout_) {
  other.layout_ = Layout{nullptr, 0, nullptr, 0};
}

PropertyDescriptor& PropertyDescriptor::operator=(const PropertyDescriptor& other) {
  if (this != &other) *this = PropertyDescriptor(other);
  return *this;
}

PropertyDescriptor& PropertyDescriptor::operator=(PropertyDescriptor&& other) noexcept {
  if (this != &other) {
    destroyStringWord(layout_.name);
    layout_ = other.layout_;
    other.layout_ = Layout{nullptr, 0, nullptr, 0};
  }
  return *this;
}

PropertyDescriptor::~PropertyDescriptor() {
  destroyStringWord(layout_.name);
}

WideString PropertyDescriptor::name() const {
  return copyOfStringWord(layout_.name);
}

// --- ChangeRecord -------------------------------------------------------------------------------

ChangeRecord::ChangeRecord(ObjectRef source, WideString name, std::uint8_t flag,
                           std::int32_t handle, AnyValue firstValue, AnyValue secondValue)
    : layout_{} {
  static_assert(offsetof(Layout, source) == sourceOffset);
  static_assert(offsetof(Layout, name) == nameOffset);
  static_assert(offsetof(Layout, flag) == flagOffset);
  static_assert(offsetof(Layout, handle) == handleOffset);
  static_assert(offsetof(Layout, firstValue) == firstValueOffset);
  static_assert(offsetof(Layout, secondValue) == secondValueOffset);
  static_assert(sizeof(Layout) == recordSize);

  // ObjectRef cannot hand its reference over, so the record takes one of its own and the
  // parameter drops its one when it goes.
  Interface* object = source.get();
  if (object != nullptr) object->acquire();
  layout_.source = object;
  layout_.name = name.releaseWord();
  layout_.flag = flag;
  layout_.handle = handle;
  writeValueWords(layout_.firstValue, std::move(firstValue));
  writeValueWords(layout_.secondValue, std::move(secondValue));
}

ChangeRecord::~ChangeRecord() {
  destroyValueWords(layout_.secondValue);
  destroyValueWords(layout_.firstValue);
  destroyStringWord(layout_.name);
  if (Interface* object = source(); object != nullptr) object->release();
}

WideString ChangeRecord::name() const {
  return copyOfStringWord(layout_.name);
}

AnyValue ChangeRecord::firstValue() const {
  return copyOfValueWords(layout_.firstValue);
}

AnyValue ChangeRecord::secondValue() const {
  return copyOfValueWords(layout_.secondValue);
}

}  // namespace platform
