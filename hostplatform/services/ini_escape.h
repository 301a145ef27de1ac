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
// hex digits) stays as it stands, backslash included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::ini {

std::string escapeKey(std::string_view key);
std::string escapeValue(std::string_view value);
std::string escapeGroupName(std::string_view name);

// The field that `raw` spells: blanks (space, tab) around it dropped, escapes resolved.
std::string decodeField(std::string_view raw);

// Where `c` first stands in `text` outside an escape pair, or npos.
std::size_t findUnescaped(std::string_view text, char c) noexcept;

// The length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when the
// byte there does not start one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) noexcept;

}  // namespace host::ini
