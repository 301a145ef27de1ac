// The escaped text form of INI keys, values and group names. Plain text is written as it is;
// only what a line could not hold, or what would change the meaning of the line, is escaped:
//
//   \\  backslash            \n \r \t  line feed, carriage return, tab
//   \s  a leading or trailing space (unescaped blanks around a field are not part of it)
//   \=  '=' in a key          \; \# \[  a key's first character, which would start a comment
//   \[ \]  brackets in a group name        or a group header
//   \xHH  any other control byte (NUL included, and DEL), and every byte that is not part of a
//         valid UTF-8 sequence, so that what we write is always valid UTF-8
//
// Decoding accepts all of these anywhere; an unknown sequence (such as "\q", or "\x" without two
// hex digits) stays as it stands, backslash included. Both directions work a run of plain bytes
// at a time, and a field without a backslash needs no decoding at all: it is its raw text without
// the blanks around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::ini {

void appendEscapedKey(std::string& out, std::string_view key);
void appendEscapedValue(std::string& out, std::string_view value);
void appendEscapedGroupName(std::string& out, std::string_view name);

// `raw` without the blanks (space, tab) around it.
std::string_view trimBlanks(std::string_view raw) noexcept;

// Whether the field that `raw` spells differs from trimBlanks(raw): it holds an escape.
inline bool needsDecoding(std::string_view raw) noexcept {
  return raw.find('\\') != std::string_view::npos;
}

// Writes the field that `raw` spells (blanks around it dropped, escapes resolved) to `out`, which
// has room for raw.size() bytes: decoding never lengthens. Returns the field's length.
std::size_t decodeFieldInto(std::string_view raw, char* out) noexcept;

// The field that `raw` spells, as a string of its own.
std::string decodeField(std::string_view raw);

// Where `c` first stands in `text` outside an escape pair, or npos.
std::size_t findUnescaped(std::string_view text, char c) noexcept;

}  // namespace host::ini
