// What the platform's text code knows of single bytes: which are blanks, how ASCII letters fold
// to lower case, and how a UTF-8 sequence is formed. The one place that decides what is valid
// UTF-8, for the strings' cut and conversions and for the INI escapes alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::text {

// Space and tab: what INI fields and numbers may be surrounded by.
constexpr bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

// ASCII letters folded to lower case, every other byte as it is: for names that are
// case-insensitive in ASCII only (URL schemes, file-name extensions and globs).
constexpr char lowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lowerAscii(c);
  return lower;
}

constexpr bool isAsciiLetter(char c) noexcept {
  return lowerAscii(c) >= 'a' && lowerAscii(c) <= 'z';
}

constexpr bool isAsciiDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hexDigitValue(char c) noexcept {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The URL scheme that `text` begins with, as written ("" when it begins with none): a letter,
// then letters, digits, '+', '-' or '.', up to the first ':'. In ASCII, whatever the locale.
constexpr std::string_view urlScheme(std::string_view text) noexcept {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text.front())) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return text.substr(0, colon);
}

constexpr bool isContinuationByte(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// What a lead byte promises: the sequence's length and the range its second byte must fall in.
// The narrowed second-byte ranges exclude overlong forms, UTF-16 surrogates and code points above
// U+10FFFF. A length of 0 marks a byte that never starts a character; ASCII has length 1.
struct Utf8Lead {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

constexpr Utf8Lead classifyLead(unsigned char lead) noexcept {
  if (lead < 0x80) return {1, 0x80, 0xBF};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Whether `byte` may stand at index `index` (from 1) of the sequence that `lead` starts.
constexpr bool fitsSequence(const Utf8Lead& lead, std::size_t index, unsigned char byte) noexcept {
  if (index == 1) return byte >= lead.secondLow && byte <= lead.secondHigh;
  return isContinuationByte(byte);
}

// The length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when the
// bytes there do not form one.
constexpr std::size_t validSequenceLength(std::string_view text, std::size_t at) noexcept {
  const Utf8Lead lead = classifyLead(static_cast<unsigned char>(text[at]));
  if (lead.length == 0 || text.size() - at < lead.length) return 0;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (!fitsSequence(lead, k, static_cast<unsigned char>(text[at + k]))) return 0;
  }
  return lead.length;
}

}  // namespace host::text
