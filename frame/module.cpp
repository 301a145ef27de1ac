// The module as the host sees it: start-up and tear-down (the library's static initialisation and
// termination, once per load and unload), the version record, and registration of the factory.
//
// Neither start-up nor tear-down may throw: an exception escaping either ends the process of
// whatever program loads the library. A start-up without memory for its names leaves the module
// inert (InitPelgrin registers nothing). Tear-down withdraws the registration this load made:
// the factory calls into this library's code, which is gone once the library is unloaded, and a
// fresh load registers again.
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "content/pelgrin_component.h"
#include "frame/command_names.h"
#include "frame/exports.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/service_directory.h"

namespace pelgrin {
namespace {

class ModuleLifetime {
 public:
  ModuleLifetime() noexcept {
    try {
      names_.emplace(CommandNames{u"initialize", u"open", u"delete", u"appendEntry"});
    } catch (...) {
      // No memory: the module stays inert.
    }
  }
  ModuleLifetime(const ModuleLifetime&) = delete;
  ModuleLifetime& operator=(const ModuleLifetime&) = delete;
  ~ModuleLifetime() {
    withdrawRegistration();
    retireDescriptor();
    names_.reset();  // the array destroys its names in reverse order
  }

  bool started() const noexcept { return names_.has_value(); }
  const CommandNames& names() const noexcept { return *names_; }

  // The registration flag: set once a factory was handed to a registry (whether or not the
  // registry took it).
  bool registered() const noexcept { return static_cast<bool>(factory_); }
  void noteRegistration(platform::ObjectRef registry, platform::ObjectRef factory) noexcept {
    registry_ = std::move(registry);
    factory_ = std::move(factory);
  }

 private:
  void withdrawRegistration() noexcept {
    if (registry_ && factory_) {
      registry_.as<platform::FactoryRegistry>()->revokeFactory(factory_);
    }
    factory_.reset();
    registry_.reset();
  }

  std::optional<CommandNames> names_;
  platform::ObjectRef registry_;  // the FactoryRegistry the factory was handed to
  platform::ObjectRef factory_;
};

ModuleLifetime moduleLifetime;

// Writes the text and its terminator; the rest of the field is left as it is.
template <std::size_t N>
void writeField(char (&field)[N], const char* text) {
  std::memcpy(field, text, std::strlen(text) + 1);
}

}  // namespace

const CommandNames& commandNameList() noexcept {
  return moduleLifetime.names();
}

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
  using pelgrin::moduleLifetime;
  if (!moduleLifetime.started() || moduleLifetime.registered()) return;
  try {
    platform::ObjectRef directory = platform::serviceDirectory();
    platform::ObjectRef registry;
    if (directory) directory.get()->findInterface(platform::FactoryRegistry::id, registry);
    platform::ObjectRef factory =
        platform::createFactory(pelgrin::implementationName, &pelgrin::descriptorOf);
    // Without a registry or without memory for the factory nothing was registered, and a later
    // call tries again; a registration the registry refuses counts as done.
    if (registry && factory) {
      registry.as<platform::FactoryRegistry>()->registerFactory(pelgrin::serviceName, factory);
      moduleLifetime.noteRegistration(std::move(registry), std::move(factory));
    }
  } catch (...) {
    // No memory for the names handed to the runtime: nothing is registered; a later call tries
    // again.
  }
}
