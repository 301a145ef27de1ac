// AnyValue: a TypeRef and one data word. The data word's storage holds a real object of the type
// its kind keeps there (see Held), so typed accessors read live objects; every operation that
// depends on the kind goes through the one dispatch in visitHeld.
#include "platform/any_value.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/records.h"
#include "platform/value_array.h"

namespace platform {

namespace {

// What a void value keeps in the data word: nothing; its word reads as 0.
struct NoValue {};

// A record kept on the heap behind the data word; copies are deep.
template <class T>
class Boxed {
 public:
  explicit Boxed(std::unique_ptr<T> value) noexcept : value_(std::move(value)) {}
  explicit Boxed(const T& value) : value_(std::make_unique<T>(value)) {}
  explicit Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : Boxed(*other.value_) {}
  Boxed(Boxed&&) noexcept = default;

  const T* get() const noexcept { return value_.get(); }
  T* release() noexcept { return value_.release(); }

 private:
  std::unique_ptr<T> value_;
};

// The object that each kind keeps in the data word.
template <TypeKind kind>
struct HeldFor;
template <>
struct HeldFor<TypeKind::voidValue> {
  using Type = NoValue;
};
template <>
struct HeldFor<TypeKind::boolean> {
  using Type = bool;
};
template <>
struct HeldFor<TypeKind::int32> {
  using Type = std::int32_t;
};
template <>
struct HeldFor<TypeKind::string> {
  using Type = WideString;
};
template <>
struct HeldFor<TypeKind::sequence> {
  using Type = ValueArray;
};
template <>
struct HeldFor<TypeKind::propertyDescriptor> {
  using Type = Boxed<PropertyDescriptor>;
};
template <>
struct HeldFor<TypeKind::contentTypeRecord> {
  using Type = Boxed<ContentTypeRecord>;
};
template <TypeKind kind>
using Held = typename HeldFor<kind>::Type;

static_assert(sizeof(Held<TypeKind::string>) <= sizeof(std::uintptr_t));
static_assert(sizeof(Held<TypeKind::sequence>) <= sizeof(std::uintptr_t));
static_assert(sizeof(Held<TypeKind::propertyDescriptor>) <= sizeof(std::uintptr_t));
static_assert(alignof(Held<TypeKind::string>) <= alignof(std::uintptr_t));

// Calls `f` with a std::type_identity of the object that `kind` keeps in the data word. This is
// the only switch over kinds; copy, move, destruction and the raw-word hand-over all use it.
template <class F>
decltype(auto) visitHeld(TypeKind kind, F&& f) {
  switch (kind) {
    case TypeKind::boolean:
      return f(std::type_identity<Held<TypeKind::boolean>>());
    case TypeKind::int32:
      return f(std::type_identity<Held<TypeKind::int32>>());
    case TypeKind::string:
      return f(std::type_identity<Held<TypeKind::string>>());
    case TypeKind::sequence:
      return f(std::type_identity<Held<TypeKind::sequence>>());
    case TypeKind::propertyDescriptor:
      return f(std::type_identity<Held<TypeKind::propertyDescriptor>>());
    case TypeKind::contentTypeRecord:
      return f(std::type_identity<Held<TypeKind::contentTypeRecord>>());
    case TypeKind::voidValue:
      break;
  }
  return f(std::type_identity<NoValue>());
}

TypeKind kindOf(const TypeObject* type) noexcept {
  return type->kind();
}

template <class T>
T* held(std::uintptr_t* word) noexcept {
  return std::launder(reinterpret_cast<T*>(word));
}
template <class T>
const T* held(const std::uintptr_t* word) noexcept {
  return std::launder(reinterpret_cast<const T*>(word));
}

// Puts a new T into the data word. The word is zeroed first so that a narrow object (a bool)
// never sits beside bytes of an earlier one.
template <class T, class... Args>
void construct(std::uintptr_t* word, Args&&... args) {
  ::new (static_cast<void*>(word)) std::uintptr_t(0);
  ::new (static_cast<void*>(word)) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(std::uintptr_t* word) noexcept {
  held<T>(word)->~T();
  ::new (static_cast<void*>(word)) std::uintptr_t(0);
}

// The raw form of each held object, as records and hosts see the data word, and back.
std::uintptr_t toWord(NoValue) noexcept {
  return 0;
}
std::uintptr_t toWord(bool value) noexcept {
  return value ? 1 : 0;
}
std::uintptr_t toWord(std::int32_t value) noexcept {
  return static_cast<std::uint32_t>(value);
}
std::uintptr_t toWord(WideString& value) noexcept {
  return reinterpret_cast<std::uintptr_t>(value.releaseWord());
}
std::uintptr_t toWord(ValueArray& value) noexcept {
  return reinterpret_cast<std::uintptr_t>(value.releaseWord());
}
template <class T>
std::uintptr_t toWord(Boxed<T>& value) noexcept {
  return reinterpret_cast<std::uintptr_t>(value.release());
}

template <class T>
T fromWord(std::uintptr_t word) noexcept;
template <>
NoValue fromWord<NoValue>(std::uintptr_t) noexcept {
  return {};
}
template <>
bool fromWord<bool>(std::uintptr_t word) noexcept {
  return word != 0;
}
template <>
std::int32_t fromWord<std::int32_t>(std::uintptr_t word) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
}
template <>
WideString fromWord<WideString>(std::uintptr_t word) noexcept {
  return WideString::adoptWord(reinterpret_cast<void*>(word));
}
template <>
ValueArray fromWord<ValueArray>(std::uintptr_t word) noexcept {
  return ValueArray::adoptWord(reinterpret_cast<void*>(word));
}
template <>
Boxed<PropertyDescriptor> fromWord<Boxed<PropertyDescriptor>>(std::uintptr_t word) noexcept {
  return Boxed(std::unique_ptr<PropertyDescriptor>(reinterpret_cast<PropertyDescriptor*>(word)));
}
template <>
Boxed<ContentTypeRecord> fromWord<Boxed<ContentTypeRecord>>(std::uintptr_t word) noexcept {
  return Boxed(std::unique_ptr<ContentTypeRecord>(reinterpret_cast<ContentTypeRecord*>(word)));
}

}  // namespace

AnyValue::AnyValue() noexcept : type_(&voidType()) {
  construct<NoValue>(&data_);
}

AnyValue::AnyValue(const AnyValue& other) : type_(other.type_) {
  visitHeld(kindOf(type_),
            [&]<class T>(std::type_identity<T>) { construct<T>(&data_, *held<T>(&other.data_)); });
}

AnyValue::AnyValue(AnyValue&& other) noexcept : type_(other.type_) {
  visitHeld(kindOf(type_), [&]<class T>(std::type_identity<T>) {
    construct<T>(&data_, std::move(*held<T>(&other.data_)));
  });
  other.clear();
}

AnyValue& AnyValue::operator=(const AnyValue& other) {
  if (this != &other) *this = AnyValue(other);
  return *this;
}

AnyValue& AnyValue::operator=(AnyValue&& other) noexcept {
  if (this != &other) {
    clear();
    type_ = other.type_;
    visitHeld(kindOf(type_), [&]<class T>(std::type_identity<T>) {
      construct<T>(&data_, std::move(*held<T>(&other.data_)));
    });
    other.clear();
  }
  return *this;
}

AnyValue::~AnyValue() {
  visitHeld(kindOf(type_), [&]<class T>(std::type_identity<T>) { destroy<T>(&data_); });
}

AnyValue AnyValue::ofBoolean(bool value) {
  AnyValue result;
  result.type_ = &booleanType();
  construct<bool>(&result.data_, value);
  return result;
}

AnyValue AnyValue::ofInt32(std::int32_t value) {
  AnyValue result;
  result.type_ = &int32Type();
  construct<std::int32_t>(&result.data_, value);
  return result;
}

AnyValue AnyValue::ofString(WideString value) {
  AnyValue result;
  result.type_ = &stringType();
  construct<WideString>(&result.data_, std::move(value));
  return result;
}

AnyValue AnyValue::ofArray(ValueArray value) {
  const TypeObject& type = sequenceType(*value.elementType().object());
  AnyValue result;
  result.type_ = &type;
  construct<ValueArray>(&result.data_, std::move(value));
  return result;
}

AnyValue AnyValue::ofContentTypeRecord(ContentTypeRecord value) {
  Boxed<ContentTypeRecord> box(std::move(value));
  AnyValue result;
  result.type_ = &contentTypeRecordType();
  construct<Boxed<ContentTypeRecord>>(&result.data_, std::move(box));
  return result;
}

AnyValue AnyValue::ofPropertyDescriptor(const PropertyDescriptor& value) {
  Boxed<PropertyDescriptor> box(value);
  AnyValue result;
  result.type_ = &propertyDescriptorType();
  construct<Boxed<PropertyDescriptor>>(&result.data_, std::move(box));
  return result;
}

AnyValue AnyValue::defaultOf(TypeRef type) {
  switch (type.kind()) {
    case TypeKind::boolean:
      return ofBoolean(false);
    case TypeKind::int32:
      return ofInt32(0);
    case TypeKind::string:
      return ofString(WideString());
    case TypeKind::sequence:
      return ofArray(ValueArray(type.elementType(), 0));
    case TypeKind::propertyDescriptor:
      return ofPropertyDescriptor(PropertyDescriptor());
    case TypeKind::contentTypeRecord:
      return ofContentTypeRecord(ContentTypeRecord());
    case TypeKind::voidValue:
      break;
  }
  return AnyValue();
}

void AnyValue::clear() noexcept {
  visitHeld(kindOf(type_), [&]<class T>(std::type_identity<T>) { destroy<T>(&data_); });
  type_ = &voidType();
  construct<NoValue>(&data_);
}

bool AnyValue::isVoid() const noexcept {
  return kindOf(type_) == TypeKind::voidValue;
}

const bool* AnyValue::boolean() const noexcept {
  return kindOf(type_) == TypeKind::boolean ? held<bool>(&data_) : nullptr;
}

const std::int32_t* AnyValue::int32() const noexcept {
  return kindOf(type_) == TypeKind::int32 ? held<std::int32_t>(&data_) : nullptr;
}

const WideString* AnyValue::string() const noexcept {
  return kindOf(type_) == TypeKind::string ? held<WideString>(&data_) : nullptr;
}

const ValueArray* AnyValue::array() const noexcept {
  return kindOf(type_) == TypeKind::sequence ? held<ValueArray>(&data_) : nullptr;
}

const ContentTypeRecord* AnyValue::contentTypeRecord() const noexcept {
  return kindOf(type_) == TypeKind::contentTypeRecord
             ? held<Boxed<ContentTypeRecord>>(&data_)->get()
             : nullptr;
}

const PropertyDescriptor* AnyValue::propertyDescriptor() const noexcept {
  return kindOf(type_) == TypeKind::propertyDescriptor
             ? held<Boxed<PropertyDescriptor>>(&data_)->get()
             : nullptr;
}

AnyValueWords AnyValue::releaseWords() noexcept {
  AnyValueWords words{type_, 0, {runtime_[0], runtime_[1]}};
  words.data = visitHeld(kindOf(type_), [&]<class T>(std::type_identity<T>) {
    const std::uintptr_t word = toWord(*held<T>(&data_));
    destroy<T>(&data_);  // what the object owned went with the word
    return word;
  });
  type_ = &voidType();
  construct<NoValue>(&data_);
  return words;
}

AnyValue AnyValue::adoptWords(const AnyValueWords& words) noexcept {
  AnyValue result;
  // A zero-filled record names no type; it holds nothing, like a void value.
  if (words.type == nullptr) return result;
  result.type_ = words.type;
  visitHeld(kindOf(words.type), [&]<class T>(std::type_identity<T>) {
    construct<T>(&result.data_, fromWord<T>(words.data));
  });
  return result;
}

}  // namespace platform
