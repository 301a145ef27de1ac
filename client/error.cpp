// Error messages.
#include <pelgrin/error.h>

namespace pelgrin {
namespace {

// What a host could not do, for the kinds that concern a path; null for the others.
const char* verbOf(ErrorKind kind) noexcept {
  // Kinds share verbs here: readFailed and malformed both give "read", and writeFailed and locked
  // both give "write". Kinds with no path, such as componentFailed or noSuchEntry, fall to default
  // and get null.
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

std::string_view nameOf(ErrorKind kind) noexcept {
  // There is no default case, so a value that names no kind leaves the switch and reaches the
  // fallback below.
  switch (kind) {
    case ErrorKind::readFailed:
      return "readFailed";
    case ErrorKind::writeFailed:
      return "writeFailed";
    case ErrorKind::locked:
      return "locked";
    case ErrorKind::directoryUnusable:
      return "directoryUnusable";
    case ErrorKind::directoryNotMade:
      return "directoryNotMade";
    case ErrorKind::moduleUnusable:
      return "moduleUnusable";
    case ErrorKind::componentFailed:
      return "componentFailed";
    case ErrorKind::noSuchEntry:
      return "noSuchEntry";
    case ErrorKind::textTooLong:
      return "textTooLong";
    case ErrorKind::outOfMemory:
      return "outOfMemory";
    case ErrorKind::listInUse:
      return "listInUse";
    case ErrorKind::openerFailed:
      return "openerFailed";
    case ErrorKind::fileUnusable:
      return "fileUnusable";
    case ErrorKind::malformed:
      return "malformed";
    case ErrorKind::unusableDocument:
      return "unusableDocument";
  }
  // Reached only by a value that no case names, such as one cast from an integer outside the
  // enumeration.
  return "unknown";
}

std::string Error::message() const {
  const char* verb = verbOf(kind);
  // A kind without a verb, or an error with an empty path, gives the reason unchanged.
  if (verb == nullptr || path.empty()) return reason;
  // For example, writeFailed with path "/tmp/a" and reason "Permission denied" gives "cannot write
  // /tmp/a: Permission denied".
  return std::string("cannot ") + verb + " " + path + ": " + reason;
}

}  // namespace pelgrin
