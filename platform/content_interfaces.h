// The interfaces through which a host works with a content and with a property catalog. Each
// opens with the four common operations of Interface; slot numbers follow declaration order.
// Operations marked "not used by contents" return at once and set no result in this library.
#pragma once

#include <cstdint>

#include "any_value.h"
#include "object.h"
#include "records.h"
#include "value_array.h"
#include "wide_string.h"

namespace platform {

// Binding a content to a URL. Its id comes from contentAccessId().
class ContentAccess : public Interface {
 public:
  virtual ObjectRef linkedObject() = 0;  // slot 4
  virtual void detachUrl() = 0;          // slot 5
  virtual WideString contentUrl() = 0;   // slot 6
  // slot 7: `first` is a word the host may pass and contents need not read.
  virtual bool attachUrl(std::uintptr_t first, const WideString& url) = 0;

 protected:
  ~ContentAccess() = default;
};

// Listing and running commands. Its id comes from commandAccessId().
class CommandAccess : public Interface {
 public:
  virtual ValueArray commandNames() = 0;  // slot 4: a new array of strings
  // slot 5: every argument stays the caller's; results go to `listener` (a CommandListener)
  // before the call returns.
  virtual void runCommand(const WideString& commandName, const AnyValue& argument,
                          const ObjectRef& listener) = 0;
  virtual void abortCommand() = 0;  // slot 6

 protected:
  ~CommandAccess() = default;
};

// Reading properties and registering change listeners.
class PropertyAccess : public Interface {
 public:
  static constexpr InterfaceId id = interface_ids::propertyAccess;

  virtual ObjectRef propertyCatalog() = 0;  // slot 4: a new PropertyCatalog, or null
  virtual void setPropertyValue(const WideString& name, const AnyValue& value) = 0;  // slot 5
  virtual AnyValue propertyValue(const WideString& name) = 0;                        // slot 6
  // slots 7 and 8: `listener` is a ChangeListener; each gives the number of listeners after.
  virtual std::int32_t addChangeListener(const WideString& propertyName,
                                         const ObjectRef& listener) = 0;
  virtual std::int32_t removeChangeListener(const WideString& propertyName,
                                            const ObjectRef& listener) = 0;
  virtual void addPropertyGuard(const WideString& propertyName, const ObjectRef& guard) = 0;
  virtual void removePropertyGuard(const WideString& propertyName, const ObjectRef& guard) = 0;

 protected:
  ~PropertyAccess() = default;
};

// Describes the properties a content offers.
class PropertyCatalog : public Interface {
 public:
  static constexpr InterfaceId id = interface_ids::propertyCatalog;

  virtual ValueArray allProperties() = 0;                                 // slot 4
  virtual PropertyDescriptor propertyByName(const WideString& name) = 0;  // slot 5
  virtual bool hasProperty(const WideString& name) = 0;                   // slot 6

 protected:
  ~PropertyCatalog() = default;
};

}  // namespace platform
