// Escaping and decoding of INI fields: see ini_escape.h for the escapes. Every function here is
// linear in the length of its input.
#include "hostplatform/services/ini_escape.h"

#include <algorithm>
#include <cstring>

#include "hostplatform/characters.h"

namespace host::ini {
namespace {

enum class FieldKind { key, value, groupName };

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
  const char escape[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0x0F]};
  out.append(escape, sizeof escape);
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

// Appends the escape for an ASCII character that cannot stand as it is.
void appendAsciiEscape(std::string& out, char c, bool isEdgeSpace) {
  const auto byte = static_cast<unsigned char>(c);
  if (isEdgeSpace) {
    out += "\\s";
  } else if (c == '\\') {
    out += "\\\\";
  } else if (byte < 0x20 || byte == 0x7F) {
    appendControlEscape(out, byte);
  } else {
    const char escape[] = {'\\', c};
    out.append(escape, sizeof escape);
  }
}

void appendEscaped(std::string& out, std::string_view text, FieldKind kind) {
  // Spaces in [0, firstKept) and [lastKept, size) would be taken for blanks around the field.
  const std::size_t firstKept = std::min(text.find_first_not_of(' '), text.size());
  const std::size_t lastKept = text.find_last_not_of(' ') + 1;  // 0 when all are spaces
  std::size_t plainFrom = 0;  // the run of bytes that go out as they are
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = host::text::validSequenceLength(text, i);
      if (length != 0) {
        i += length;
        continue;
      }
    } else {
      const bool isEdgeSpace = c == ' ' && (i < firstKept || i >= lastKept);
      const bool plain =
          byte >= 0x20 && byte != 0x7F && c != '\\' && !isEdgeSpace && !needsEscape(kind, c, i);
      if (plain) {
        ++i;
        continue;
      }
      out.append(text.substr(plainFrom, i - plainFrom));
      appendAsciiEscape(out, c, isEdgeSpace);
      plainFrom = ++i;
      continue;
    }
    out.append(text.substr(plainFrom, i - plainFrom));
    appendHexEscape(out, byte);  // not part of a valid sequence
    plainFrom = ++i;
  }
  out.append(text.substr(plainFrom));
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

// Decodes the escape that starts at raw[at] (a backslash) to `out`; returns how many bytes of
// `raw` it took, and sets `written` to how many it wrote (never more than it took).
std::size_t decodeEscape(std::string_view raw, std::size_t at, char* out, std::size_t& written) {
  if (at + 1 >= raw.size()) {
    out[0] = '\\';
    written = 1;
    return 1;
  }
  const char code = raw[at + 1];
  if (code == 'x' && at + 3 < raw.size()) {
    const int high = host::text::hexDigitValue(raw[at + 2]);
    const int low = host::text::hexDigitValue(raw[at + 3]);
    if (high >= 0 && low >= 0) {
      out[0] = static_cast<char>(high * 16 + low);
      written = 1;
      return 4;
    }
  }
  const int value = simpleEscapeValue(code);
  if (value >= 0) {
    out[0] = static_cast<char>(value);
    written = 1;
  } else {
    out[0] = '\\';
    out[1] = code;
    written = 2;
  }
  return 2;
}

}  // namespace

void appendEscapedKey(std::string& out, std::string_view key) {
  appendEscaped(out, key, FieldKind::key);
}
void appendEscapedValue(std::string& out, std::string_view value) {
  appendEscaped(out, value, FieldKind::value);
}
void appendEscapedGroupName(std::string& out, std::string_view name) {
  appendEscaped(out, name, FieldKind::groupName);
}

std::string_view trimBlanks(std::string_view raw) noexcept {
  while (!raw.empty() && host::text::isBlank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && host::text::isBlank(raw.back())) raw.remove_suffix(1);
  return raw;
}

std::size_t decodeFieldInto(std::string_view raw, char* out) noexcept {
  std::size_t i = 0;
  while (i < raw.size() && host::text::isBlank(raw[i])) ++i;
  std::size_t length = 0;
  std::size_t kept = 0;  // the decoded length up to the last byte that is not a blank
  while (i < raw.size()) {
    const std::size_t escape = std::min(raw.find('\\', i), raw.size());
    const std::string_view run = raw.substr(i, escape - i);
    if (!run.empty()) {
      std::memcpy(out + length, run.data(), run.size());
      length += run.size();
      std::size_t blanksAtEnd = 0;
      while (blanksAtEnd < run.size() && host::text::isBlank(run[run.size() - 1 - blanksAtEnd])) {
        ++blanksAtEnd;
      }
      if (blanksAtEnd < run.size()) kept = length - blanksAtEnd;
    }
    if (escape == raw.size()) break;
    std::size_t written = 0;
    i = escape + decodeEscape(raw, escape, out + length, written);
    length += written;
    kept = length;
  }
  return kept;
}

std::string decodeField(std::string_view raw) {
  std::string out(raw.size(), '\0');
  out.resize(decodeFieldInto(raw, out.data()));
  return out;
}

// Each search goes on from where the last one stopped, so the whole is linear however many
// escapes stand before `c`.
std::size_t findUnescaped(std::string_view text, char c) noexcept {
  std::size_t found = text.find(c);
  std::size_t from = 0;
  while (found != std::string_view::npos) {
    const std::size_t escape = text.find('\\', from);
    if (escape == std::string_view::npos || found < escape) return found;
    from = escape + 2;  // the escaped character never delimits
    if (found < from) found = from < text.size() ? text.find(c, from) : std::string_view::npos;
  }
  return std::string_view::npos;
}

}  // namespace host::ini
