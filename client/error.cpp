// Error messages.
#include <pelgrin/error.h>

namespace pelgrin {
namespace {

// What a host could not do, for the kinds that concern a path; null for the others.
const char* verbOf(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::readFailed:
    case ErrorKind::malformed:
      return "read";
    case ErrorKind::writeFailed:
    case ErrorKind::locked:
      return "write";
    case ErrorKind::directoryUnusable:
      return "use directory";
    case ErrorKind::directoryNotMade:
      return "create directory";
    case ErrorKind::moduleUnusable:
      return "load";
    case ErrorKind::openerFailed:
      return "start";
    case ErrorKind::fileUnusable:
      return "use";
    default:
      return nullptr;
  }
}

}  // namespace

std::string Error::message() const {
  const char* verb = verbOf(kind);
  if (verb == nullptr || path.empty()) return reason;
  return std::string("cannot ") + verb + " " + path + ": " + reason;
}

}  // namespace pelgrin
