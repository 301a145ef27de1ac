// The property catalog: the property table as descriptors, looked up by walking the rows.
#include "content/property_catalog.h"

#include "content/pelgrin_component.h"
#include "platform/memory.h"
#include "platform/records.h"

namespace pelgrin {
namespace {

platform::PropertyDescriptor describe(const PropertyRow& row, platform::WideString name) {
  return platform::PropertyDescriptor(std::move(name), static_cast<std::int32_t>(row.handle),
                                      platform::typeRefOf(row.type()),
                                      static_cast<std::uint16_t>(row.attributes & 0xFFFF));
}

}  // namespace

platform::ObjectRef PropertyCatalogObject::create(const PropertyRow* table) {
  PropertyCatalogObject* catalog = platform::createObject<PropertyCatalogObject>(table);
  return platform::ObjectRef(static_cast<platform::PropertyCatalog*>(catalog));
}

std::uint32_t PropertyCatalogObject::acquire() noexcept {
  return BaseObject::acquire();
}

std::uint32_t PropertyCatalogObject::release() noexcept {
  return BaseObject::release();
}

bool PropertyCatalogObject::findInterface(platform::InterfaceId id, platform::ObjectRef& result) {
  if (id != PropertyCatalog::id) return BaseObject::findInterface(id, result);
  result = static_cast<platform::PropertyCatalog*>(this);
  return static_cast<bool>(result);
}

void* PropertyCatalogObject::findImplementation(const platform::ClassDescriptor* descriptor) {
  return BaseObject::findImplementation(descriptor);
}

platform::ValueArray PropertyCatalogObject::allProperties() {
  countPropertyRowsIfNeeded();
  platform::ValueArray descriptors(platform::typeRefOf(platform::propertyDescriptorType()),
                                   static_cast<std::uint32_t>(propertyCount));
  for (std::uint32_t i = 0; table_[i].name != nullptr; ++i) {
    const PropertyRow& row = table_[i];
    descriptors.set(i, platform::AnyValue::ofPropertyDescriptor(
                           describe(row, platform::toWideString(row.name))));
  }
  return descriptors;
}

const PropertyRow* PropertyCatalogObject::findRow(const platform::WideString& name) const {
  const platform::ByteString sought = platform::toByteString(name);
  for (const PropertyRow* row = table_; row->name != nullptr; ++row) {
    if (sought.equals(row->name)) return row;
  }
  return nullptr;
}

platform::PropertyDescriptor PropertyCatalogObject::propertyByName(
    const platform::WideString& name) {
  const PropertyRow* row = findRow(name);
  return row != nullptr ? describe(*row, name) : platform::PropertyDescriptor();
}

bool PropertyCatalogObject::hasProperty(const platform::WideString& name) {
  return findRow(name) != nullptr;
}

platform::ObjectRef PelgrinComponent::propertyCatalog() {
  return PropertyCatalogObject::create(propertyTable);
}

}  // namespace pelgrin
