// Escaping text for terminals and pickers, and reading it back.
#include "hosts/cli/text_escape.h"

#include <cstdio>

namespace pelgrin::cli {
namespace {

std::string hexEscape(const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The length of the bidirectional formatting character at the start of `text` (U+061C,
// U+200E-U+200F, U+202A-U+202E, U+2066-U+2069), or 0. They reorder what a terminal shows after
// them, so that a title could make another look like something else.
std::size_t bidiControlAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // U+061C is D8 9C in UTF-8; the others below are all three-byte sequences led by E2.
  if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (text.size() < 3 || byte(0) != 0xE2) return 0;
  // E2 80 8E–8F encode U+200E–U+200F, and E2 80 AA–AE encode U+202A–U+202E.
  if (byte(1) == 0x80 &&
      ((byte(2) >= 0x8E && byte(2) <= 0x8F) || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 3;
  }
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
  return 0;
}

// The code point of the UTF-8 sequence of `length` bytes at the start of `text`.
unsigned codePoint(std::string_view text, std::size_t length) {
  // The lead byte keeps 5 bits for a two-byte sequence and 4 otherwise; only 2 or 3 are passed. E2
  // 80 8E gives 0x2, then 0x80, then 0x200E.
  unsigned point = static_cast<unsigned char>(text[0]) & (length == 2 ? 0x1F : 0x0F);
  for (std::size_t i = 1; i < length; ++i) {
    point = point << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return point;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number that `digits` hex digits at `text[at]` spell, or -1.
long hexNumber(std::string_view text, std::size_t at, std::size_t digits) {
  // Too few characters left, or any non-hex character, gives -1.
  if (at + digits > text.size()) return -1;
  long number = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    number = number * 16 + digit;
  }
  return number;
}

// Writes at most three bytes; `unescaped` passes only values from four hex digits, so none exceeds
// 0xFFFF.
void appendUtf8(std::string& text, unsigned point) {
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | point >> 6);
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | point >> 12);
    text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

// The backslash is doubled so that `unescaped` reads the result back; bytes of 0x80 and above pass
// through unchanged unless they start a C1 or bidirectional control.
std::string printable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      result += "\\\\";
    } else if (byte == '\n') {
      result += "\\n";
    } else if (byte == '\t') {
      result += "\\t";
    } else if (byte == '\r') {
      result += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      // An escape byte 0x1B becomes \x1B.
      result += hexEscape("\\x%02X", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls; some terminals act on them.
      result += hexEscape("\\u%04X", static_cast<unsigned char>(text[++i]));
    } else if (const std::size_t length = bidiControlAt(text.substr(i)); length > 0) {
      result += hexEscape("\\u%04X", codePoint(text.substr(i), length));
      // The loop's own increment steps past the last byte of the sequence.
      i += length - 1;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Only the backslash and NUL are escaped; newlines, tabs and controls stay as they are, and
// `unescaped` still turns the result back into the text.
std::string exactField(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      result += "\\\\";
    } else if (c == '\0') {
      result += "\\x00";
    } else {
      result += c;
    }
  }
  return result;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
      continue;
    }
    // A backslash at the very end has nothing to escape, so the text is refused.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        result += '\\';
        break;
      case 'n':
        result += '\n';
        break;
      case 't':
        result += '\t';
        break;
      case 'r':
        result += '\r';
        break;
      case 'x': {
        const long byte = hexNumber(text, i + 1, 2);
        if (byte < 0) return std::nullopt;
        // Any byte can come back this way, even one that is not valid UTF-8 on its own.
        result += static_cast<char>(byte);
        i += 2;
        break;
      }
      case 'u': {
        const long point = hexNumber(text, i + 1, 4);
        // Surrogate code points are refused, since UTF-8 cannot encode them.
        if (point < 0 || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
        appendUtf8(result, static_cast<unsigned>(point));
        i += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return result;
}

}  // namespace pelgrin::cli
