// PropertyCatalogObject: describes the rows of the property table as PropertyDescriptors. A new
// one is made by every PropertyAccess::propertyCatalog call; it holds no reference to the content
// that made it and may outlive it. Its state never changes after construction.
#pragma once

#include <cstdint>

#include "content/property_table.h"
#include "platform/content_interfaces.h"
#include "platform/object.h"

namespace pelgrin {

class PropertyCatalogObject final : public platform::PropertyCatalog, public platform::BaseObject {
 public:
  // A new catalog of `table` (which it does not own), as a reference to its PropertyCatalog
  // interface; null when no memory is left.
  static platform::ObjectRef create(const PropertyRow* table);

  explicit PropertyCatalogObject(const PropertyRow* table) noexcept : table_(table) {}

  std::uint32_t acquire() noexcept override;
  std::uint32_t release() noexcept override;
  bool findInterface(platform::InterfaceId id, platform::ObjectRef& result) override;
  void* findImplementation(const platform::ClassDescriptor* descriptor) override;

  platform::ValueArray allProperties() override;
  // The descriptor carries the name as the caller gave it; an unknown name gives the empty one.
  platform::PropertyDescriptor propertyByName(const platform::WideString& name) override;
  bool hasProperty(const platform::WideString& name) override;

 private:
  ~PropertyCatalogObject() override = default;

  const PropertyRow* findRow(const platform::WideString& name) const;

  const PropertyRow* table_;
};

}  // namespace pelgrin
