// The service directory: the process-wide FactoryRegistry, and the factories that make
// instances through a class descriptor.
#include "platform/service_directory.h"

#include <cstddef>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "hostplatform/implementation.h"
#include "hostplatform/runtime/registry_switch.h"
#include "platform/memory.h"

namespace platform {

namespace {

class ServiceDirectory final : public host::Implementation<FactoryRegistry> {
 public:
  // The directory holds one reference to itself for good: it is never freed, so neither a last
  // release nor the end of the process may try to.
  ServiceDirectory() noexcept { acquire(); }

  bool findInterface(InterfaceId id, ObjectRef& result) override {
    if (id == FactoryRegistry::id && !host::detail::factoryRegistryOffered()) {
      result.reset();
      return false;
    }
    return Implementation::findInterface(id, result);
  }

  bool registerFactory(const WideString& serviceName, const ObjectRef& factory) override {
    if (!factory || serviceName.empty()) return false;
    ObjectRef& entry = factories_[std::u16string(serviceName.view())];
    // The replaced factory is released only once the map holds the new one, in case its
    // destructor comes back here.
    ObjectRef replaced = std::exchange(entry, factory);
    return true;
  }

  bool revokeFactory(const ObjectRef& factory) noexcept override {
    if (!factory) return false;
    // The caller's reference keeps the factory alive through the erasures, so no destructor
    // can come back here meanwhile.
    bool revoked = false;
    for (auto entry = factories_.begin(); entry != factories_.end();) {
      if (entry->second == factory) {
        entry = factories_.erase(entry);
        revoked = true;
      } else {
        ++entry;
      }
    }
    return revoked;
  }

  ObjectRef createInstance(const WideString& serviceName) override {
    const auto found = factories_.find(std::u16string(serviceName.view()));
    if (found == factories_.end()) return {};
    // Our own reference keeps the factory alive even if the call replaces its registration.
    const ObjectRef factory = found->second.query(Factory::id);
    return factory ? factory.as<Factory>()->createInstance() : ObjectRef();
  }

 private:
  std::map<std::u16string, ObjectRef> factories_;
};

ServiceDirectory& directory() {
  // Built in static storage on first use and never destroyed: registered factories may come
  // from modules that are gone by the time static destructors would run.
  alignas(ServiceDirectory) static std::byte storage[sizeof(ServiceDirectory)];
  static ServiceDirectory* const instance = ::new (static_cast<void*>(storage)) ServiceDirectory();
  return *instance;
}

class DescriptorFactory final : public host::Implementation<Factory> {
 public:
  DescriptorFactory(const WideString& implementationName, DescriptorGetter getter)
      : implementationName_(implementationName), getter_(getter) {}

  ObjectRef createInstance() override {
    if (getter_ == nullptr) return {};
    const ClassDescriptor* descriptor = getter_();
    return descriptor != nullptr ? descriptor->createInstance() : ObjectRef();
  }

  WideString implementationName() override { return implementationName_; }

 private:
  WideString implementationName_;
  DescriptorGetter getter_;
};

}  // namespace

ObjectRef serviceDirectory() {
  return ObjectRef(static_cast<BaseObject*>(&directory()));
}

ObjectRef createFactory(const WideString& implementationName, DescriptorGetter getter) {
  DescriptorFactory* factory = createObject<DescriptorFactory>(implementationName, getter);
  return factory != nullptr ? ObjectRef(static_cast<Factory*>(factory)) : ObjectRef();
}

ObjectRef createInstanceByName(const WideString& serviceName) {
  const ObjectRef registry = serviceDirectory().query(FactoryRegistry::id);
  return registry ? registry.as<FactoryRegistry>()->createInstance(serviceName) : ObjectRef();
}

}  // namespace platform
