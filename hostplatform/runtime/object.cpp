// BaseObject: reference counting and the lifetime rule of every counted object, and the ids the
// runtime gives out for the content interfaces.
#include "platform/object.h"

#include "platform/memory.h"

namespace platform {

InterfaceId contentAccessId() noexcept {
  return interface_ids::contentAccess;
}
InterfaceId commandAccessId() noexcept {
  return interface_ids::commandAccess;
}

std::uint32_t BaseObject::acquire() noexcept {
  return static_cast<std::uint32_t>(++count_);
}

std::uint32_t BaseObject::release() noexcept {
  const std::uintptr_t count = --count_;
  if (count == 0 && disposing_ == 0) {
    // Marked before the destructors run: whatever they do with references to this object
    // (lend one to a listener, say) may bring the count back to 0, and that must not delete
    // it a second time.
    disposing_ = 1;
    delete this;
  }
  return static_cast<std::uint32_t>(count);
}

bool BaseObject::findInterface(InterfaceId id, ObjectRef& result) {
  if (id == interface_ids::baseObject) {
    result = baseInterface();
    return true;
  }
  result.reset();
  return false;
}

void* BaseObject::findImplementation(const ClassDescriptor*) {
  return nullptr;
}

std::uint32_t BaseObject::referenceCount() const noexcept {
  return static_cast<std::uint32_t>(count_);
}

bool BaseObject::isDisposing() const noexcept {
  return disposing_ != 0;
}

void BaseObject::operator delete(void* block) noexcept {
  freeMemory(block);
}

BaseObject::~BaseObject() = default;

}  // namespace platform
