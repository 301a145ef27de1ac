// ListenerContainer: registration and removal. Walks work on snapshots (see the header), so
// these change the list itself freely.
#include "platform/listener_container.h"

#include <algorithm>

namespace platform {

std::int32_t ListenerContainer::insert(const ObjectRef& listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
  return count();
}

std::int32_t ListenerContainer::remove(const ObjectRef& listener) {
  // The caller's reference keeps the listener alive through the erase, so no destructor can
  // come back into the list while it is being changed. Null is never registered.
  const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found != listeners_.end()) listeners_.erase(found);
  return count();
}

}  // namespace platform
