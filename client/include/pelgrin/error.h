// Errors as values: every operation of the host client library that can fail returns a
// Result<T>, which holds either the value or the Error of that very call (what went wrong, the
// file or directory in the way, and why). Nothing is kept anywhere for a later call to find.
//
// A host that prefers exceptions calls value(), which throws Failure carrying the Error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <pelgrin/export.h>

namespace pelgrin {

enum class ErrorKind : std::uint8_t {
  readFailed,         // the list file exists but could not be read; nothing was written
  writeFailed,        // the list file could not be written; it is left as it was
  locked,             // the list file is locked by another process; it is left as it was
  directoryUnusable,  // the list's directory is missing, not a directory, or unreachable
  directoryNotMade,   // the default list directory could not be made
  moduleUnusable,     // the component library could not be loaded, or is not one
  componentFailed,    // the component did not answer as every host relies on
  noSuchEntry,        // the list holds no document by that title or at that position
  textTooLong,        // a title or command is longer than the list can hold
  outOfMemory,        // no memory was left for the call
  listInUse,          // this process already has another list open
  openerFailed,       // the desktop's opener could not be started, or failed at once
  fileUnusable,       // the file a document was to be made of is missing or out of reach
  malformed,          // a file was read but is not what it should be (a bookmark file, ...)
  unusableDocument,   // a document no opener could open: an empty title, or see commandRefusal
};

// The kind's name as written above ("readFailed", ...), for machine-readable reports.
PELGRIN_HOST_API std::string_view nameOf(ErrorKind kind) noexcept;

struct PELGRIN_HOST_API Error {
  ErrorKind kind = ErrorKind::componentFailed;
  std::string path;    // the file or directory in the way; empty when none is
  std::string reason;  // why, in words (for file errors as strerror gives them)

  // One line for people: "cannot read PATH: REASON", "cannot write PATH: REASON", ... for the
  // kinds that concern a path, else the reason alone.
  std::string message() const;
};

// Thrown by Result::value() when the result holds an Error.
class PELGRIN_HOST_API Failure : public std::runtime_error {
 public:
  explicit Failure(Error error) : std::runtime_error(error.message()), error_(std::move(error)) {}
  const Error& error() const noexcept { return error_; }

 private:
  Error error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : content_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : content_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const noexcept { return content_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // The value; throws Failure when the call failed. On a temporary Result it is the value
  // itself, moved out, so that `for (const auto& entry : list.entries().value())` loops over a
  // value that lives as long as the loop.
  T& value() & {
    check();
    return std::get<0>(content_);
  }
  const T& value() const& {
    check();
    return std::get<0>(content_);
  }
  T value() && {
    check();
    return std::get<0>(std::move(content_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }

  // The error; only when !ok().
  const Error& error() const { return std::get<1>(content_); }

 private:
  void check() const {
    if (!ok()) throw Failure(error());
  }

  std::variant<T, Error> content_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  // Throws Failure when the call failed.
  void value() const {
    if (failed_) throw Failure(error_);
  }
  const Error& error() const noexcept { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace pelgrin
