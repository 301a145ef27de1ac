// The scopes that hear failures of host services, the watches of lock waits, and the switch that
// decides whether the service directory offers its factory registry. The allocator's controls
// live with the allocator (memory.cpp) and the settings controls with the settings
// (settings.cpp).
#include "hostplatform/host_control.h"

#include <atomic>
#include <utility>

#include "hostplatform/runtime/registry_switch.h"
#include "hostplatform/test_hooks.h"

namespace host {

namespace {

// The innermost scope alive on this thread; each links to the one made before it.
constinit thread_local FailureScope* innermostScope = nullptr;

constinit std::atomic<bool> registryOffered{true};
constinit thread_local LockWaitWatch* innermostWatch = nullptr;

}  // namespace

FailureScope::FailureScope() noexcept : outer_(innermostScope) {
  innermostScope = this;
}

FailureScope::~FailureScope() {
  innermostScope = outer_;
}

void reportFailure(FileAccess access, std::string_view path, std::string_view reason,
                   int code) noexcept {
  for (FailureScope* scope = innermostScope; scope != nullptr; scope = scope->outer_) {
    if (scope->first_) continue;
    try {
      scope->first_ = ServiceFailure{access, std::string(path), std::string(reason), code};
    } catch (...) {
      // No memory for the text: the scope still learns that, and how, the call failed.
      scope->first_.emplace();
      scope->first_->access = access;
      scope->first_->code = code;
    }
  }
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
