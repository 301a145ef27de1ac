// Implementation<Interfaces...>: the four common operations for a host-side counted object that
// offers the given interfaces (each with a static `id`) on top of a BaseObject. Hosts and tests
// derive their listeners from it and make them with platform::createObject.
#pragma once

#include <utility>

#include "../platform/memory.h"
#include "../platform/object.h"

namespace host {

template <class... Interfaces>
class Implementation : public Interfaces..., public platform::BaseObject {
 public:
  std::uint32_t acquire() noexcept override { return BaseObject::acquire(); }
  std::uint32_t release() noexcept override { return BaseObject::release(); }
  bool findInterface(platform::InterfaceId id, platform::ObjectRef& result) override {
    const bool offered =
        ((id == Interfaces::id && (result = static_cast<Interfaces*>(this), true)) || ...);
    return offered ? static_cast<bool>(result) : BaseObject::findInterface(id, result);
  }
  void* findImplementation(const platform::ClassDescriptor* descriptor) override {
    return BaseObject::findImplementation(descriptor);
  }

 protected:
  ~Implementation() override = default;
};

// A new counted T, with a reference to its interface I and a borrowed pointer to the object
// itself for inspection; both null when no memory is left.
template <class T>
struct Made {
  platform::ObjectRef ref;
  T* object = nullptr;
};

template <class T, class I, class... Args>
Made<T> make(Args&&... args) {
  T* object = platform::createObject<T>(std::forward<Args>(args)...);
  return Made<T>{platform::ObjectRef(static_cast<I*>(object)), object};
}

}  // namespace host
