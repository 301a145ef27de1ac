// PelgrinComponent: the system's one content class. Each instance is one node of the recent
// documents menu: the folder "Recent_Documents" or one entry of the list, depending on the URL
// it was bound to. Hosts reach it through ContentAccess, CommandAccess and PropertyAccess.
//
// Instances are counted objects: createInstance hands out a reference to the BaseObject part,
// and the last release destroys the object. The content owns its fields; the list it reads
// belongs to ListState. Not thread-safe.
#pragma once

#include <cstdint>

#include "platform/any_value.h"
#include "platform/byte_string.h"
#include "platform/content_interfaces.h"
#include "platform/listener_container.h"
#include "platform/names.h"
#include "platform/object.h"
#include "platform/value_array.h"
#include "platform/wide_string.h"

namespace pelgrin {

// Names the folder alone, or followed by "/"; followed by "/" and a decimal position, an entry.
inline constexpr const char* urlPrefix = folderUrl.data();
inline constexpr std::uint16_t urlPrefixLength = folderUrl.size();

class PelgrinComponent final : public platform::ContentAccess,
                               public platform::CommandAccess,
                               public platform::PropertyAccess,
                               public platform::BaseObject {
 public:
  // A new content, as a reference to its BaseObject part; null when no memory is left.
  static platform::ObjectRef createInstance();

  // Constructed only through createInstance; public for createObject.
  PelgrinComponent();

  // The four common operations, one implementation for all four tables.
  std::uint32_t acquire() noexcept override;
  std::uint32_t release() noexcept override;
  bool findInterface(platform::InterfaceId id, platform::ObjectRef& result) override;
  void* findImplementation(const platform::ClassDescriptor* descriptor) override;

  // ContentAccess
  platform::ObjectRef linkedObject() override;
  void detachUrl() override {}
  platform::WideString contentUrl() override;
  bool attachUrl(std::uintptr_t first, const platform::WideString& url) override;

  // CommandAccess (commands.cpp)
  platform::ValueArray commandNames() override;
  void runCommand(const platform::WideString& commandName, const platform::AnyValue& argument,
                  const platform::ObjectRef& listener) override;
  void abortCommand() override {}

  // PropertyAccess (properties.cpp, property_catalog.cpp, change_listeners.cpp)
  platform::ObjectRef propertyCatalog() override;
  void setPropertyValue(const platform::WideString&, const platform::AnyValue&) override {}
  platform::AnyValue propertyValue(const platform::WideString& name) override;
  std::int32_t addChangeListener(const platform::WideString& propertyName,
                                 const platform::ObjectRef& listener) override;
  std::int32_t removeChangeListener(const platform::WideString& propertyName,
                                    const platform::ObjectRef& listener) override;
  void addPropertyGuard(const platform::WideString&, const platform::ObjectRef&) override {}
  void removePropertyGuard(const platform::WideString&, const platform::ObjectRef&) override {}

  bool isRootFolder() const noexcept { return isRootFolder_ != 0; }
  const platform::ByteString& title() const noexcept { return title_; }
  const platform::ByteString& command() const noexcept { return command_; }
  const platform::ListenerContainer& listeners() const noexcept { return listeners_; }
  // The BaseObject part, under which the content is handed out.
  platform::Interface* baseObject() noexcept { return baseInterface(); }

 private:
  ~PelgrinComponent() override;

  void sendDisposingNotice();
  void runOpen(const platform::WideString& commandName, const platform::AnyValue& argument,
               const platform::ObjectRef& listener);
  void runAppendEntry(const platform::AnyValue& argument);

  platform::WideString url_;
  platform::ByteString command_;
  platform::ByteString title_;
  platform::ListenerContainer listeners_;
  std::uint8_t isRootFolder_ = 0;
};

// The class's descriptor, built on the first call and kept until module tear-down; null after
// tear-down. Throws std::bad_alloc when no memory is left to build it (nothing is built then,
// and a later call tries again).
platform::ClassDescriptor* descriptorOf();
// Module tear-down: destroys the descriptor when it was built; descriptorOf gives null from now
// on.
void retireDescriptor() noexcept;

}  // namespace pelgrin
