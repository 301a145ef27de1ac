// The runtime's service directory: factories registered by service name, and the instances
// hosts create through them. The directory is global to the process and holds a counted
// reference to every registered factory until it is revoked or the process ends.
#pragma once

#include "export.h"
#include "object.h"
#include "wide_string.h"

namespace platform {

// Makes instances of one class through its descriptor.
class Factory : public Interface {
 public:
  static constexpr InterfaceId id = interface_ids::factory;

  virtual ObjectRef createInstance() = 0;       // slot 4: a new instance, or null
  virtual WideString implementationName() = 0;  // slot 5

 protected:
  ~Factory() = default;
};

class FactoryRegistry : public Interface {
 public:
  static constexpr InterfaceId id = interface_ids::factoryRegistry;

  // slot 4: a registration under a name that is taken replaces the earlier one. Gives false
  // for a null factory or an empty name, which are not registered.
  virtual bool registerFactory(const WideString& serviceName, const ObjectRef& factory) = 0;
  // slot 5: an instance made by the factory registered under the name, or null.
  virtual ObjectRef createInstance(const WideString& serviceName) = 0;
  // slot 6: withdraws every registration of `factory`, as a module that registered it does
  // before its code goes; a registration that has meanwhile passed to another factory stays.
  // Gives whether there was one. Allocates nothing and never throws.
  virtual bool revokeFactory(const ObjectRef& factory) noexcept = 0;

 protected:
  ~FactoryRegistry() = default;
};

// A new reference to the global service directory (never null).
PELGRIN_PLATFORM_API ObjectRef serviceDirectory();

// A new factory that makes instances through the descriptor that `getter` gives. The getter is
// kept and only called when an instance is made. Null when no memory is left.
PELGRIN_PLATFORM_API ObjectRef createFactory(const WideString& implementationName,
                                             DescriptorGetter getter);

// An instance of the service registered under the name, or null: the host's shortcut through
// the directory's FactoryRegistry.
PELGRIN_PLATFORM_API ObjectRef createInstanceByName(const WideString& serviceName);

}  // namespace platform
