// The host's last error, the watches of lock waits, and the switch that decides whether the
// service directory offers its factory registry. The allocator's controls live with the allocator
// (memory.cpp) and the settings controls with the settings (settings.cpp).
#include "hostplatform/host_control.h"

#include <atomic>
#include <mutex>
#include <utility>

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
constinit thread_local LockWaitWatch* innermostWatch = nullptr;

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

LockWaitWatch::LockWaitWatch(std::function<void(const LockWait&)> onWait)
    : onWait_(std::move(onWait)), outer_(innermostWatch) {
  innermostWatch = this;
}

LockWaitWatch::~LockWaitWatch() {
  innermostWatch = outer_;
}

void LockWaitWatch::tell(const LockWait& wait) noexcept {
  if (innermostWatch == nullptr || !innermostWatch->onWait_) return;
  try {
    innermostWatch->onWait_(wait);
  } catch (...) {
  }
}

void offerFactoryRegistry(bool offered) {
  registryOffered.store(offered);
}

bool detail::factoryRegistryOffered() noexcept {
  return registryOffered.load();
}

}  // namespace host
