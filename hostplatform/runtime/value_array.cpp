// ValueArray: the element type and the elements behind one word; the empty array of void
// elements holds no memory at all.
#include "platform/value_array.h"

#include <memory>
#include <utility>
#include <vector>

namespace platform {

struct ValueArray::Rep {
  TypeRef elementType;
  std::vector<AnyValue> elements;
};

namespace {

// A null TypeRef names no type, so an array of it holds void elements.
TypeRef elementTypeOrVoid(TypeRef type) {
  return type.isNull() ? typeRefOf(voidType()) : type;
}

}  // namespace

ValueArray::ValueArray() noexcept = default;
ValueArray::ValueArray(std::unique_ptr<Rep> rep) noexcept : rep_(std::move(rep)) {}

ValueArray::ValueArray(TypeRef elementType, std::uint32_t count) : rep_(std::make_unique<Rep>()) {
  rep_->elementType = elementTypeOrVoid(elementType);
  rep_->elements.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    rep_->elements.push_back(AnyValue::defaultOf(rep_->elementType));
  }
}

ValueArray::ValueArray(TypeRef elementType, std::initializer_list<AnyValue> elements)
    : rep_(std::make_unique<Rep>()) {
  rep_->elementType = elementTypeOrVoid(elementType);
  rep_->elements.reserve(elements.size());
  for (const AnyValue& element : elements) {
    rep_->elements.push_back(
        element.hasType(rep_->elementType) ? element : AnyValue::defaultOf(rep_->elementType));
  }
}

ValueArray::ValueArray(const ValueArray& other)
    : rep_(other.rep_ != nullptr ? std::make_unique<Rep>(*other.rep_) : nullptr) {}

ValueArray::ValueArray(ValueArray&& other) noexcept = default;

ValueArray& ValueArray::operator=(const ValueArray& other) {
  if (this != &other) *this = ValueArray(other);
  return *this;
}

ValueArray& ValueArray::operator=(ValueArray&& other) noexcept = default;
ValueArray::~ValueArray() = default;

TypeRef ValueArray::elementType() const noexcept {
  return rep_ != nullptr ? rep_->elementType : typeRefOf(voidType());
}

std::uint32_t ValueArray::size() const noexcept {
  return rep_ != nullptr ? static_cast<std::uint32_t>(rep_->elements.size()) : 0;
}

const AnyValue& ValueArray::at(std::uint32_t i) const noexcept {
  static const AnyValue pastTheEnd;
  return i < size() ? rep_->elements[i] : pastTheEnd;
}

bool ValueArray::set(std::uint32_t i, AnyValue value) {
  if (i >= size() || !value.hasType(rep_->elementType)) return false;
  rep_->elements[i] = std::move(value);
  return true;
}

void* ValueArray::releaseWord() noexcept {
  return rep_.release();
}

ValueArray ValueArray::adoptWord(void* word) noexcept {
  return ValueArray(std::unique_ptr<Rep>(static_cast<Rep*>(word)));
}

}  // namespace platform
