// The content object: interface and implementation lookup, its class descriptor, creation,
// destruction, and binding to a URL.
#include "content/pelgrin_component.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/listeners.h"
#include "platform/memory.h"
#include "recentlist/list_state.h"

namespace pelgrin {
namespace {

// The descriptor lives in module storage: built on first use, destroyed at tear-down, and never
// built again after that (the module's code is on its way out).
enum class DescriptorState : std::uint8_t { unbuilt, built, retired };

alignas(platform::ClassDescriptor) std::byte descriptorStorage[sizeof(platform::ClassDescriptor)];
constinit DescriptorState descriptorState = DescriptorState::unbuilt;

platform::ClassDescriptor* storedDescriptor() noexcept {
  return std::launder(reinterpret_cast<platform::ClassDescriptor*>(descriptorStorage));
}

}  // namespace

platform::ClassDescriptor* descriptorOf() {
  if (descriptorState == DescriptorState::unbuilt) {
    // Without memory this throws before the state changes: nothing stands in the storage, and
    // the next call tries again.
    const platform::WideString className(u"PelgrinComponent");
    std::construct_at(reinterpret_cast<platform::ClassDescriptor*>(descriptorStorage), className,
                      &PelgrinComponent::createInstance);
    descriptorState = DescriptorState::built;
  }
  return descriptorState == DescriptorState::built ? storedDescriptor() : nullptr;
}

void retireDescriptor() noexcept {
  if (descriptorState == DescriptorState::built) std::destroy_at(storedDescriptor());
  descriptorState = DescriptorState::retired;
}

platform::ObjectRef PelgrinComponent::createInstance() {
  PelgrinComponent* content = platform::createObject<PelgrinComponent>();
  if (content == nullptr) return {};
  return platform::ObjectRef(content->baseObject());
}

PelgrinComponent::PelgrinComponent() {
  enterContent();
}

PelgrinComponent::~PelgrinComponent() {
  sendDisposingNotice();
  leaveContent(this);
  // The fields go next, in reverse order of declaration, then the BaseObject part.
}

std::uint32_t PelgrinComponent::acquire() noexcept {
  return BaseObject::acquire();
}

std::uint32_t PelgrinComponent::release() noexcept {
  return BaseObject::release();
}

bool PelgrinComponent::findInterface(platform::InterfaceId id, platform::ObjectRef& result) {
  if (id == platform::contentAccessId()) {
    result = static_cast<platform::ContentAccess*>(this);
  } else if (id == platform::commandAccessId()) {
    result = static_cast<platform::CommandAccess*>(this);
  } else if (id == platform::PropertyAccess::id) {
    result = static_cast<platform::PropertyAccess*>(this);
  } else {
    return BaseObject::findInterface(id, result);
  }
  return static_cast<bool>(result);
}

void* PelgrinComponent::findImplementation(const platform::ClassDescriptor* descriptor) {
  if (descriptor == nullptr) return descriptorOf();
  if (descriptor == descriptorOf()) return static_cast<platform::ContentAccess*>(this);
  return BaseObject::findImplementation(descriptor);
}

platform::ObjectRef PelgrinComponent::linkedObject() {
  return {};
}

platform::WideString PelgrinComponent::contentUrl() {
  return url_;
}

bool PelgrinComponent::attachUrl(std::uintptr_t /*first*/, const platform::WideString& url) {
  url_ = url;
  platform::ByteString rest = platform::toByteString(url_);
  const std::uint16_t slash = rest.find('/', 0);
  if (rest.compare(urlPrefix, urlPrefixLength) != 0) return true;

  // Everything up to and including the first '/' goes: the prefix and whatever follows it.
  rest.erase(0, slash == platform::ByteString::npos ? platform::ByteString::npos
                                                    : static_cast<std::uint16_t>(slash + 1));
  if (rest.empty()) {
    isRootFolder_ = 1;
  } else if (hasListFile()) {
    Entry entry = readEntry(static_cast<std::uint16_t>(rest.toNumber()));
    title_ = std::move(entry.title);
    command_ = std::move(entry.command);
  }
  return true;
}

void PelgrinComponent::sendDisposingNotice() {
  if (listeners_.count() == 0) return;
  const platform::ObjectRef source(static_cast<platform::PropertyAccess*>(this));
  // The content is going, so its listeners can be taken rather than copied: this runs in the
  // destructor, where no allocation may fail.
  platform::ListenerContainer::Iterator listeners = listeners_.takeAll();
  while (listeners.hasMore()) {
    static_cast<platform::ChangeListener*>(listeners.next())->sourceDisposing(&source);
  }
}

}  // namespace pelgrin
