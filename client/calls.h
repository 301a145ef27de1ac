// How one call of the host client library turns into its Result. Inside, the library throws
// Failure; the host services report what they could not read or write to a FailureScope; and
// memory may run out. runCall makes whichever came first the call's Error: a read that failed
// explains the write that then refused to happen. A call looks at the list file once
// (host::FileLookScope), so that it answers from one version of the list.
#pragma once

#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <pelgrin/error.h>
#include <pelgrin/recent_list.h>

#include "hostplatform/host_control.h"

namespace pelgrin::client {

Error errorOf(const host::ServiceFailure& failure);

// A lookup in the list at `listFile` that found nothing (noSuchEntry).
Error noEntryAt(const std::filesystem::path& listFile, int position);
Error noEntryTitled(const std::filesystem::path& listFile, std::string_view title);

// Refuses, as textTooLong, a title or command longer than the list holds; `what` names it.
void checkLength(std::string_view what, std::string_view text);

// While it lives, a write on this thread that waits for another process's lock tells
// `onLockWait` (which must outlive it).
inline host::LockWaitWatch relayLockWaits(const LockWaitCallback& onLockWait) {
  return host::LockWaitWatch([&onLockWait](const host::LockWait& wait) {
    if (onLockWait) onLockWait(wait.waited);
  });
}

// `text` as the list stores it: UTF-8 with each ill-formed sequence a replacement character.
std::string storedText(std::string_view text);

// Refuses, as unusableDocument, what open could never use: an empty title, or a command that
// commandRefusal refuses.
void checkDocument(std::string_view title, std::string_view command);

// The error of an exception that none of the library's own kinds describes: a file system
// error names its path and reason, anything else gives its message.
Error unexpected(const std::exception& failure) noexcept;

// Throws the scope's first failure as a Failure, if it heard one.
void throwIfFailed(const host::FailureScope& failures);

template <class Body>
auto runCall(Body&& body) -> Result<std::invoke_result_t<Body>> {
  using Value = std::invoke_result_t<Body>;
  const host::FileLookScope oneLook;
  const host::FailureScope failures;
  try {
    if constexpr (std::is_void_v<Value>) {
      std::forward<Body>(body)();
      throwIfFailed(failures);
      return {};
    } else {
      Value value = std::forward<Body>(body)();
      throwIfFailed(failures);
      return value;
    }
  } catch (const Failure& failure) {
    if (failures.firstFailure()) return errorOf(*failures.firstFailure());
    return failure.error();
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::outOfMemory, "", "out of memory"};
  } catch (const std::exception& failure) {
    return unexpected(failure);
  } catch (...) {
    return Error{ErrorKind::componentFailed, "", "an unexpected failure of an unknown kind"};
  }
}

}  // namespace pelgrin::client
