// The host's last error and the switch that decides whether the service directory offers its
// factory registry. The allocator's controls live with the allocator (memory.cpp) and the
// settings controls with the settings (settings.cpp).
#include "hostplatform/host_control.h"

#include <atomic>
#include <mutex>

#include "hostplatform/runtime/registry_switch.h"

namespace host {

namespace {

struct ErrorState {
  std::mutex mutex;
  std::optional<HostError> last;
  std::uint64_t recorded = 0;  // never reset, so sequences keep growing across clears
};

ErrorState& errorState() {
  static ErrorState state;
  return state;
}

constinit std::atomic<bool> registryOffered{true};

}  // namespace

std::optional<HostError> lastError() {
  ErrorState& state = errorState();
  std::lock_guard lock(state.mutex);
  return state.last;
}

void recordError(const std::string& path, const std::string& reason) {
  ErrorState& state = errorState();
  std::lock_guard lock(state.mutex);
  state.last = HostError{path, reason, ++state.recorded};
}

void clearLastError() {
  ErrorState& state = errorState();
  std::lock_guard lock(state.mutex);
  state.last.reset();
}

void offerFactoryRegistry(bool offered) {
  registryOffered.store(offered);
}

bool detail::factoryRegistryOffered() noexcept {
  return registryOffered.load();
}

}  // namespace host
