// The runtime's type objects: the fixed basic and record types, and sequence types made on
// demand and interned per element type. Every type object lives until the process ends.
#include "platform/types.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

class FixedType final : public TypeObject {
 public:
  constexpr FixedType(std::string_view name, TypeKind kind) noexcept : name_(name), kind_(kind) {}

  std::string_view name() const noexcept override { return name_; }
  void fillTypeRef(TypeRef& out) const noexcept override { out = TypeRef(this); }
  TypeKind kind() const noexcept override { return kind_; }
  const TypeObject* elementType() const noexcept override { return nullptr; }

 private:
  std::string_view name_;
  TypeKind kind_;
};

class SequenceType final : public TypeObject {
 public:
  explicit SequenceType(const TypeObject& element)
      : name_("[]" + std::string(element.name())), element_(&element) {}

  std::string_view name() const noexcept override { return name_; }
  void fillTypeRef(TypeRef& out) const noexcept override { out = TypeRef(this); }
  TypeKind kind() const noexcept override { return TypeKind::sequence; }
  const TypeObject* elementType() const noexcept override { return element_; }

 private:
  std::string name_;
  const TypeObject* element_;
};

// Constant-initialized, so that types are usable from any other static initializer.
constinit const FixedType voidObject{"void", TypeKind::voidValue};
constinit const FixedType stringObject{"string", TypeKind::string};
constinit const FixedType booleanObject{"boolean", TypeKind::boolean};
constinit const FixedType int32Object{"int32", TypeKind::int32};
constinit const FixedType propertyDescriptorObject{"PropertyDescriptor",
                                                   TypeKind::propertyDescriptor};
constinit const FixedType contentTypeRecordObject{"ContentTypeRecord", TypeKind::contentTypeRecord};

struct SequenceTypes {
  std::mutex mutex;
  std::map<const TypeObject*, std::unique_ptr<SequenceType>> byElement;
};

SequenceTypes& sequenceTypes() {
  // Never destroyed: values held by other statics may still name a sequence type while the
  // process exits.
  static SequenceTypes* const types = std::make_unique<SequenceTypes>().release();
  return *types;
}

}  // namespace

const TypeObject& voidType() noexcept {
  return voidObject;
}
const TypeObject& stringType() noexcept {
  return stringObject;
}
const TypeObject& booleanType() noexcept {
  return booleanObject;
}
const TypeObject& int32Type() noexcept {
  return int32Object;
}
const TypeObject& propertyDescriptorType() noexcept {
  return propertyDescriptorObject;
}
const TypeObject& contentTypeRecordType() noexcept {
  return contentTypeRecordObject;
}

const TypeObject& sequenceType(const TypeObject& element) {
  SequenceTypes& types = sequenceTypes();
  std::lock_guard lock(types.mutex);
  std::unique_ptr<SequenceType>& type = types.byElement[&element];
  if (type == nullptr) type = std::make_unique<SequenceType>(element);
  return *type;
}

TypeKind TypeRef::kind() const noexcept {
  return type_ != nullptr ? type_->kind() : TypeKind::voidValue;
}

std::string_view TypeRef::name() const noexcept {
  return type_ != nullptr ? type_->name() : std::string_view();
}

TypeRef TypeRef::elementType() const noexcept {
  return type_ != nullptr ? TypeRef(type_->elementType()) : TypeRef();
}

}  // namespace platform
