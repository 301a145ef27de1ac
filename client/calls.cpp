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

Error noEntryAt(const std::filesystem::path& listFile, int position) {
  return Error{ErrorKind::noSuchEntry, listFile.string(),
               "no entry at position " + std::to_string(position)};
}

Error noEntryTitled(const std::filesystem::path& listFile, std::string_view title) {
  return Error{ErrorKind::noSuchEntry, listFile.string(),
               "no entry titled \"" + std::string(title) + "\""};
}

void throwIfFailed(const host::FailureScope& failures) {
  if (failures.firstFailure()) throw Failure(errorOf(*failures.firstFailure()));
}

}  // namespace pelgrin::client
