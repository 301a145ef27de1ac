// Text made safe to show and exact to read back: printable() for a terminal and for
// TITLE<TAB>COMMAND lines, exactField() for NUL-ended fields, and unescaped() to undo either, so
// that what a picker hands back names the same title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelgrin::cli {

// `text` for a terminal and for TITLE<TAB>COMMAND lines: the backslash and the control
// characters written as escapes (\\, \n, \t, \r, \xHH, \u0085), and so are the
// bidirectional formatting characters (\u202E, ...). Reversed by unescaped().
std::string printable(std::string_view text);
// `text` as a field of `list -0`: as it is, but for the backslash (\\) and NUL (\x00).
// Reversed by unescaped() too.
std::string exactField(std::string_view text);
// The text that printable() or exactField() made `text` of; nothing when `text` holds a
// backslash that begins none of their escapes.
std::optional<std::string> unescaped(std::string_view text);

}  // namespace pelgrin::cli
