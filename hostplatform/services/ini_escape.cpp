// Escaping and decoding of INI fields: see ini_escape.h for the escapes. Every function here is
// linear in the length of its input.
#include "hostplatform/services/ini_escape.h"

#include <algorithm>

namespace host::ini {
namespace {

enum class FieldKind { key, value, groupName };

bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

// Characters that are plain text elsewhere but would change what the line means here.
bool needsEscape(FieldKind kind, char c, std::size_t at) noexcept {
  switch (kind) {
    case FieldKind::key:
      return c == '=' || (at == 0 && (c == ';' || c == '#' || c == '['));
    case FieldKind::groupName:
      return c == '[' || c == ']';
    case FieldKind::value:
      return false;
  }
  return false;
}

void appendHexEscape(std::string& out, unsigned char byte) {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// Appends the escape for an ASCII control byte.
void appendControlEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      appendHexEscape(out, byte);
  }
}

std::string escapeField(std::string_view text, FieldKind kind) {
  // Spaces in [0, firstKept) and [lastKept, size) would be taken for blanks around the field.
  const std::size_t firstKept = std::min(text.find_first_not_of(' '), text.size());
  const std::size_t lastKept = text.find_last_not_of(' ') + 1;  // 0 when all are spaces
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' && (i < firstKept || i >= lastKept)) {
      out += "\\s";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendControlEscape(out, byte);
    } else if (byte >= 0x80) {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) {
        appendHexEscape(out, byte);
      } else {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    } else {
      if (needsEscape(kind, c, i)) out += '\\';
      out += c;
    }
    ++i;
  }
  return out;
}

int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that the one-character escape "\c" stands for, or -1 for an unknown escape.
int simpleEscapeValue(char c) noexcept {
  switch (c) {
    case '\\':
    case '=':
    case ';':
    case '#':
    case '[':
    case ']':
      return static_cast<unsigned char>(c);
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 's':
      return ' ';
    default:
      return -1;
  }
}

// Decodes the escape that starts at raw[at] (a backslash) onto `out`; returns its length.
std::size_t decodeEscape(std::string_view raw, std::size_t at, std::string& out) {
  if (at + 1 >= raw.size()) {
    out += '\\';
    return 1;
  }
  const char code = raw[at + 1];
  if (code == 'x' && at + 3 < raw.size()) {
    const int high = hexDigitValue(raw[at + 2]);
    const int low = hexDigitValue(raw[at + 3]);
    if (high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      return 4;
    }
  }
  const int value = simpleEscapeValue(code);
  if (value >= 0) {
    out += static_cast<char>(value);
  } else {
    out += '\\';
    out += code;
  }
  return 2;
}

}  // namespace

std::string escapeKey(std::string_view key) {
  return escapeField(key, FieldKind::key);
}
std::string escapeValue(std::string_view value) {
  return escapeField(value, FieldKind::value);
}
std::string escapeGroupName(std::string_view name) {
  return escapeField(name, FieldKind::groupName);
}

std::string decodeField(std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size() && isBlank(raw[i])) ++i;
  std::string out;
  out.reserve(raw.size() - i);
  std::size_t kept = 0;  // the decoded length up to the last character that is not a blank
  while (i < raw.size()) {
    if (raw[i] == '\\') {
      i += decodeEscape(raw, i, out);
      kept = out.size();
    } else {
      out += raw[i];
      if (!isBlank(raw[i])) kept = out.size();
      ++i;
    }
  }
  out.resize(kept);
  return out;
}

std::size_t findUnescaped(std::string_view text, char c) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped character never delimits
    } else if (text[i] == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char secondLow = 0x80;   // the second byte's range excludes overlong forms,
  unsigned char secondHigh = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < secondLow || second > secondHigh) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

}  // namespace host::ini
