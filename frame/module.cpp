// The module as the host sees it: start-up and tear-down (the library's static initialisation and
// termination, once per load and unload), the version record, and registration of the factory.
#include <cstring>
#include <new>

#include "content/pelgrin_component.h"
#include "frame/command_names.h"
#include "frame/exports.h"
#include "platform/memory.h"
#include "platform/service_directory.h"

namespace pelgrin {

// Start-up builds the names in order; tear-down destroys them in reverse order, after the
// descriptor (ModuleLifetime below is defined later, so it is destroyed first).
const std::array<platform::WideString, commandCount> commandNameList = {u"initialize", u"open",
                                                                        u"delete", u"appendEntry"};

namespace {

struct ModuleLifetime {
  ModuleLifetime() = default;
  ModuleLifetime(const ModuleLifetime&) = delete;
  ModuleLifetime& operator=(const ModuleLifetime&) = delete;
  ~ModuleLifetime() { destroyDescriptorIfBuilt(); }
};
const ModuleLifetime moduleLifetime;

constinit bool factoryRegistered = false;

// Writes the text and its terminator; the rest of the field is left as it is.
template <std::size_t N>
void writeField(char (&field)[N], const char* text) {
  std::memcpy(field, text, std::strlen(text) + 1);
}

}  // namespace
}  // namespace pelgrin

extern "C" platform::VersionRecord* GetVersionInfo() {
  void* block = platform::allocateMemory(sizeof(platform::VersionRecord));
  if (block == nullptr) return nullptr;
  auto* record = ::new (block) platform::VersionRecord;
  pelgrin::writeField(record->buildTime, "12:44:30");
  pelgrin::writeField(record->buildDate, "Feb 26 1999");
  pelgrin::writeField(record->versionNumber, "514");
  record->versionLetter = 'd';
  pelgrin::writeField(record->buildNumber, "3426");
  return record;
}

extern "C" void InitPelgrin() {
  using pelgrin::factoryRegistered;
  if (factoryRegistered) return;
  platform::ObjectRef directory = platform::serviceDirectory();
  platform::ObjectRef registry;
  if (directory) directory.get()->findInterface(platform::FactoryRegistry::id, registry);
  platform::ObjectRef factory =
      platform::createFactory(pelgrin::implementationName, &pelgrin::descriptorOf);
  // Without a registry or without memory for the factory nothing was registered, and a later
  // call tries again; a registration the registry refuses counts as done.
  if (registry && factory) {
    registry.as<platform::FactoryRegistry>()->registerFactory(pelgrin::serviceName, factory);
    factoryRegistered = true;
  }
  factory.reset();
  registry.reset();
  directory.reset();
}
