// Change listeners of a content and the refresh notice sent to them.
#include "content/change_notices.h"
#include "content/pelgrin_component.h"
#include "platform/listeners.h"
#include "platform/records.h"

namespace pelgrin {

// The property name is ignored: a listener hears every notice of the content, and may be removed
// under another name than it was added with.
std::int32_t PelgrinComponent::addChangeListener(const platform::WideString& /*propertyName*/,
                                                 const platform::ObjectRef& listener) {
  return listeners_.insert(listener);
}

std::int32_t PelgrinComponent::removeChangeListener(const platform::WideString& /*propertyName*/,
                                                    const platform::ObjectRef& listener) {
  return listeners_.remove(listener);
}

void sendRefreshNotice(PelgrinComponent& content) {
  if (content.listeners().count() == 0) return;
  const platform::ChangeRecord record(platform::ObjectRef(), refreshNoticeName.data(), 0, 0,
                                      platform::AnyValue(), platform::AnyValue());
  // A listener may drop the last reference to the content: it then goes, telling its listeners
  // so, only once every listener has had this notice.
  const platform::ObjectRef keepAlive(content.baseObject());
  platform::ListenerContainer::Iterator listeners(content.listeners());
  while (listeners.hasMore()) {
    static_cast<platform::ChangeListener*>(listeners.next())->propertyChanged(&record);
  }
}

}  // namespace pelgrin
