// From the host services' failures to the client library's errors.
#include "client/calls.h"

#include <cerrno>

namespace pelgrin::client {

Error errorOf(const host::ServiceFailure& failure) {
  ErrorKind kind = ErrorKind::readFailed;
  if (failure.access == host::FileAccess::write) {
    // The writers' lock is the only write that fails for a busy holder.
    kind = failure.code == EWOULDBLOCK ? ErrorKind::locked : ErrorKind::writeFailed;
  }
  return Error{kind, failure.path, failure.reason.empty() ? "unknown reason" : failure.reason};
}

void throwIfFailed(const host::FailureScope& failures) {
  if (failures.firstFailure()) throw Failure(errorOf(*failures.firstFailure()));
}

}  // namespace pelgrin::client
