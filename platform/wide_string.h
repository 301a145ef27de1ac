// WideString: the runtime's 16-bit (UTF-16) string, one word wide, and its conversions to and
// from ByteString. A WideString owns its text in one block (the length, then the code units); the
// empty string holds none. Copies are deep. Not thread-safe.
//
// Character set 9 is UTF-8. Every valid text round-trips WideString -> ByteString -> WideString,
// characters outside the basic plane included; unpaired surrogates and invalid UTF-8 become
// U+FFFD. A conversion to ByteString keeps at most 0xFFFF bytes, cut at a character boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "byte_string.h"
#include "export.h"

namespace platform {

enum class CharacterSet : std::uint16_t { utf8 = 9 };

class PELGRIN_PLATFORM_API WideString {
 public:
  WideString() noexcept = default;
  WideString(std::u16string_view text);  // NOLINT: literals convert, as in the runtime's API
  WideString(const char16_t* literal) : WideString(std::u16string_view(literal)) {}  // NOLINT
  // A string of `length` code units that `fill(char16_t* units)` writes in place, in one
  // allocation.
  template <class Fill>
  static WideString filledBy(std::size_t length, Fill fill) {
    WideString made(Uninitialized{}, length);
    if (length != 0) fill(made.units());
    return made;
  }

  WideString(const WideString& other);
  WideString(WideString&& other) noexcept;
  WideString& operator=(const WideString& other);
  WideString& operator=(WideString&& other) noexcept;
  ~WideString();

  std::u16string_view view() const noexcept;
  std::size_t length() const noexcept { return view().size(); }
  bool empty() const noexcept { return length() == 0; }

  // 0 when equal; otherwise negative or positive by UTF-16 code unit order.
  int compare(const WideString& other) const noexcept;
  friend bool operator==(const WideString& a, const WideString& b) noexcept {
    return a.view() == b.view();
  }

  // For records whose fixed layout stores a string as one raw word: releaseWord hands over the
  // text (null for an empty string) and leaves this string empty; adoptWord takes it back.
  void* releaseWord() noexcept;
  static WideString adoptWord(void* word) noexcept;

 private:
  struct Uninitialized {};
  WideString(Uninitialized, std::size_t length);
  char16_t* units() noexcept;

  std::unique_ptr<char16_t[]> block_;  // the length, then the units; null for the empty string
};

PELGRIN_PLATFORM_API ByteString toByteString(const WideString& text,
                                             CharacterSet set = CharacterSet::utf8);
PELGRIN_PLATFORM_API WideString toWideString(const ByteString& text,
                                             CharacterSet set = CharacterSet::utf8);

// The UTF-8 form of `text` written to `buffer`, as many whole characters as fit: for comparing a
// short name without allocating.
PELGRIN_PLATFORM_API std::string_view toUtf8Within(std::u16string_view text,
                                                   std::span<char> buffer) noexcept;

// UTF-8 helpers shared by hosts and tests.
PELGRIN_PLATFORM_API std::string toUtf8(std::u16string_view text);
PELGRIN_PLATFORM_API std::u16string fromUtf8(std::string_view text);

}  // namespace platform
