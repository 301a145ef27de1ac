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

ValueArray::ValueArray(TypeRef elementType, std::uint32_t count) {
  auto rep = std::make_unique<Rep>();
  rep->elementType = elementTypeOrVoid(elementType);
  rep->elements.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    rep->elements.push_back(AnyValue::defaultOf(rep->elementType));
  }
  rep_ = rep.release();
}

ValueArray::ValueArray(TypeRef elementType, std::initializer_list<AnyValue> elements) {
  auto rep = std::make_unique<Rep>();
  rep->elementType = elementTypeOrVoid(elementType);
  rep->elements.reserve(elements.size());
  for (const AnyValue& element : elements) {
    rep->elements.push_back(
        element.hasType(rep->elementType) ? element : AnyValue::defaultOf(rep->elementType));
  }
  rep_ = rep.release();
}

ValueArray::ValueArray(const ValueArray& other)
    : rep_(other.rep_ != nullptr ? std::make_unique<Rep>(*other.rep_).release() : nullptr) {}

ValueArray::ValueArray(ValueArray&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}

ValueArray& ValueArray::operator=(const ValueArray& other) {
  if (this != &other) *this = ValueArray(other);
  return *this;
}

ValueArray& ValueArray::operator=(ValueArray&& other) noexcept {
  if (this != &other) {
    std::unique_ptr<Rep> old(std::exchange(rep_, std::exchange(other.rep_, nullptr)));
  }
  return *this;
}

ValueArray::~ValueArray() {
  std::unique_ptr<Rep> owned(rep_);
}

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
  return std::exchange(rep_, nullptr);
}

ValueArray ValueArray::adoptWord(void* word) noexcept {
  return ValueArray(static_cast<Rep*>(word));
}

}  // namespace platform
