// What a host asks of our platform layer beyond the platform's own declarations: the settings
// object the application offers, the failures of host services that have no error channel, one
// look at a file per call, and watching a wait for a list file's writers' lock. Components never
// include this header; test hooks are in hostplatform/test_hooks.h. Not thread-safe: a host sets
// these up before it starts components, and failures, looks and waits belong to the thread that
// made them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "../platform/export.h"

namespace host {

// --- Settings ---------------------------------------------------------------------------------
// The application offers a settings object whose component data directory is `directory`.
PELGRIN_PLATFORM_API void useSettingsDirectory(const std::string& directory);
// The application offers no settings object at all.
PELGRIN_PLATFORM_API void useNoSettings();

// --- Failures of host services ---------------------------------------------------------------
// Some host services cannot tell their caller that they failed: ConfigFile's open, selectGroup
// and flush, which components call. Each such failure is reported to every FailureScope alive
// on the calling thread, so that a host learns what went wrong during the one call it wraps and
// nothing else. A failure outside any scope goes unheard; the service still behaves as
// documented (a file that cannot be written is left as it was).

enum class FileAccess : std::uint8_t { read, write };

struct ServiceFailure {
  FileAccess access = FileAccess::read;  // whether reading or writing the file failed
  std::string path;                      // the file in the way
  std::string reason;                    // as strerror gives it
  int code = 0;                          // the errno value, 0 when none applies
};

// Hears the failures reported on this thread while it lives. Scopes nest, so make them on the
// stack: each ends before the one that was made before it on the same thread.
class PELGRIN_PLATFORM_API FailureScope {
 public:
  FailureScope() noexcept;
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;
  ~FailureScope();

  // The first failure reported while this scope lived, or none.
  const std::optional<ServiceFailure>& firstFailure() const noexcept { return first_; }

 private:
  friend void reportFailure(FileAccess, std::string_view, std::string_view, int) noexcept;

  FailureScope* outer_;
  std::optional<ServiceFailure> first_;
};

// Called by the host services: hands the failure to every scope alive on this thread.
PELGRIN_PLATFORM_API void reportFailure(FileAccess access, std::string_view path,
                                        std::string_view reason, int code) noexcept;

// --- One look at a file per call -------------------------------------------------------------
// A ConfigFile looks at its file (one stat) whenever a group is selected, and reads it again when
// another process changed it, so that a long-lived host sees what is on disk. A host call that
// selects the group many times (counting the folder's children, then binding each) would look as
// often, and a change landing between two looks would mix two versions of the list in one answer.
// While a FileLookScope lives on the thread, each path is looked at once: the first look, read or
// write of the file during the scope is what every ConfigFile on that path goes by until the
// scope ends. A flush still looks at the file under the writers' lock, as it always does. Scopes
// nest, and the outermost one counts; make them on the stack, around one call.
class PELGRIN_PLATFORM_API FileLookScope {
 public:
  FileLookScope() noexcept;
  FileLookScope(const FileLookScope&) = delete;
  FileLookScope& operator=(const FileLookScope&) = delete;
  ~FileLookScope();
};

// --- Waiting for a writers' lock ------------------------------------------------------------
// A flush waits for the lock that the writers of a list file share. When the holder makes no
// progress for a few seconds, the flush fails, reporting that the file is locked by another
// process. A host that wants to show that it is waiting (say, one line after the first second)
// keeps a LockWaitWatch alive around its call into the component: a flush on the same thread
// that finds the lock held calls `onWait` when the wait begins (waited 0), then at most a tenth
// of a second apart until it ends. Watches nest; the innermost hears. What `onWait` throws is
// dropped.
struct LockWait {
  std::string_view path;  // the file being written, as it was opened; lent for the call
  std::chrono::milliseconds waited{0};
};
class PELGRIN_PLATFORM_API LockWaitWatch {
 public:
  explicit LockWaitWatch(std::function<void(const LockWait&)> onWait);
  LockWaitWatch(const LockWaitWatch&) = delete;
  LockWaitWatch& operator=(const LockWaitWatch&) = delete;
  ~LockWaitWatch();

  // Tells the innermost watch of this thread, if there is one.
  static void tell(const LockWait& wait) noexcept;

 private:
  std::function<void(const LockWait&)> onWait_;
  LockWaitWatch* outer_;
};

}  // namespace host
