// ByteString: the host's 8-bit string, one word wide, with a 16-bit length.
// Text longer than 0xFFFF bytes is cut to fit, at a UTF-8 character boundary, never inside a
// character. A ByteString owns its text in one block (the length, then the bytes); the empty
// string holds none. Copies are deep. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export.h"

namespace platform {

class PELGRIN_PLATFORM_API ByteString {
 public:
  static constexpr std::uint16_t npos = 0xFFFF;
  static constexpr std::size_t maxLength = 0xFFFF;

  ByteString() noexcept = default;
  ByteString(const char* literal);  // NOLINT: a literal is a ByteString, as in the host's API
  explicit ByteString(std::string_view text);
  // The number written in decimal, with a leading '-' when negative.
  static ByteString fromNumber(std::int64_t value);
  // A string of `length` bytes that `fill(char* bytes)` writes in place, in one allocation.
  template <class Fill>
  static ByteString filledBy(std::uint16_t length, Fill fill) {
    ByteString made(Uninitialized{}, length);
    if (length != 0) fill(made.bytes());
    return made;
  }

  ByteString(const ByteString& other);
  ByteString(ByteString&& other) noexcept;
  ByteString& operator=(const ByteString& other);
  ByteString& operator=(ByteString&& other) noexcept;
  ~ByteString();

  std::uint16_t length() const noexcept;
  bool empty() const noexcept { return length() == 0; }
  std::string_view view() const noexcept;

  // Erases up to `count` bytes from `position`; npos as count erases to the end. A position at or
  // past the end erases nothing.
  void erase(std::uint16_t position, std::uint16_t count);
  // Position of the first `c` at or after `from`, or npos when there is none.
  std::uint16_t find(char c, std::uint16_t from = 0) const noexcept;
  // Leading blanks, an optional sign, then decimal digits up to the first non-digit; no digits
  // gives 0. Overflow wraps modulo 2^32, so the low 16 bits are those of the written number.
  std::int32_t toNumber() const noexcept;
  // Compares at most `maxChars` bytes with a zero-terminated literal by unsigned byte value:
  // 0 when equal, 1 when this string sorts after the literal, -1 when before.
  int compare(const char* literal, std::uint16_t maxChars) const noexcept;
  bool equals(const char* literal) const noexcept;

  friend bool operator==(const ByteString& a, const ByteString& b) noexcept {
    return a.view() == b.view();
  }

 private:
  struct Uninitialized {};
  ByteString(Uninitialized, std::uint16_t length);
  char* bytes() noexcept;

  std::unique_ptr<char[]> block_;  // the length, then the bytes; null for the empty string
};

// Compares `text` over at most `maxChars` bytes with a zero-terminated literal (null reads as
// empty), as ByteString::compare does.
PELGRIN_PLATFORM_API int compareWithLiteral(std::string_view text, const char* literal,
                                            std::uint16_t maxChars) noexcept;

// The longest prefix of `text` that is at most `limit` bytes and does not end inside a UTF-8
// sequence.
PELGRIN_PLATFORM_API std::string_view cutAtCharacterBoundary(std::string_view text,
                                                             std::size_t limit) noexcept;

}  // namespace platform
