// From the host services' failures to the client library's errors.
#include "client/calls.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include <pelgrin/opener.h>

#include "platform/wide_string.h"

namespace pelgrin::client {

Error errorOf(const host::ServiceFailure& failure) {
  if (failure.code == ENOMEM) return Error{ErrorKind::outOfMemory, "", "out of memory"};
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

void checkLength(std::string_view what, std::string_view text) {
  // What the component stores is the text's UTF-16 form written as UTF-8.
  if (text.size() <= maxTextBytes / 3) return;  // no character grows beyond three bytes
  const std::size_t stored = platform::toUtf8(platform::fromUtf8(text)).size();
  if (stored <= maxTextBytes) return;
  throw Failure(Error{ErrorKind::textTooLong, "",
                      "the " + std::string(what) + " is " + std::to_string(stored) +
                          " bytes long; the list holds at most " + std::to_string(maxTextBytes) +
                          " bytes"});
}

std::string storedText(std::string_view text) {
  return platform::toUtf8(platform::fromUtf8(text));
}

void checkDocument(std::string_view title, std::string_view command) {
  std::optional<std::string> refusal = commandRefusal(command);
  if (title.empty()) refusal = "the title is empty";
  if (refusal) throw Failure(Error{ErrorKind::unusableDocument, "", "not recorded: " + *refusal});
}

Error unexpected(const std::exception& failure) noexcept {
  try {
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
      return Error{ErrorKind::fileUnusable, file->path1().string(), file->code().message()};
    }
    return Error{ErrorKind::componentFailed, "",
                 std::string("unexpected failure: ") + failure.what()};
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::outOfMemory, "", {}};
  }
}

void throwIfFailed(const host::FailureScope& failures) {
  if (failures.firstFailure()) throw Failure(errorOf(*failures.firstFailure()));
}

}  // namespace pelgrin::client
