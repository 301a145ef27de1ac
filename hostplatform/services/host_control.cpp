// The scopes that hear failures of host services, the watches of lock waits, and the switch that
// decides whether the service directory offers its factory registry. The allocator's controls
// live with the allocator (memory.cpp) and the settings controls with the settings
// (settings.cpp).
#include "hostplatform/host_control.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "hostplatform/runtime/registry_switch.h"
#include "hostplatform/services/file_looks.h"
#include "hostplatform/test_hooks.h"

namespace host {

namespace {

// The innermost scope alive on this thread; each links to the one made before it.
constinit thread_local FailureScope* innermostScope = nullptr;

// The looks of the outermost FileLookScope alive on this thread. A scope's end only marks its
// looks as gone, so that a steady host, looking at the same file call after call, notes without
// allocating.
struct Look {
  std::string path;
  durable::FileIdentity identity;
  bool current = false;  // taken in the scope alive now
};
struct Looks {
  int depth = 0;
  std::vector<Look> taken;
};
thread_local Looks looksOfThisThread;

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

FileLookScope::FileLookScope() noexcept {
  ++looksOfThisThread.depth;
}

FileLookScope::~FileLookScope() {
  Looks& looks = looksOfThisThread;
  if (--looks.depth > 0) return;
  // A process that reads many files over its life does not keep a path for each.
  if (looks.taken.size() > 4) looks.taken.clear();
  for (Look& look : looks.taken) look.current = false;
}

const durable::FileIdentity* looks::seen(std::string_view path) noexcept {
  for (const Look& look : looksOfThisThread.taken) {
    if (look.current && look.path == path) return &look.identity;
  }
  return nullptr;
}

void looks::note(std::string_view path, const durable::FileIdentity& identity) noexcept {
  Looks& looks = looksOfThisThread;
  if (looks.depth == 0) return;
  for (Look& look : looks.taken) {
    if (look.path == path) {
      look.identity = identity;
      look.current = true;
      return;
    }
  }
  try {
    looks.taken.push_back(Look{std::string(path), identity, true});
  } catch (...) {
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
