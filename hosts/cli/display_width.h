// How wide text shows at a terminal, and text cut to a width: for tables and notices that fit
// the terminal. Widths are a terminal's columns, as wcwidth gives them for UTF-8 (East Asian
// wide characters and emoji take two, combining marks none), not bytes or code points. Bytes
// that are not UTF-8 take one column each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelgrin::cli {

// The columns `text` takes; a control character counts one (tables show them escaped).
std::size_t displayWidth(std::string_view text);

// `text` when it fits `width` columns; else its beginning and its end with "…" between them,
// together at most `width` columns wide (at least the "…" when `width` is 0). A combining mark
// stays with its character.
std::string elided(std::string_view text, std::size_t width);

// `text` broken at spaces into lines of at most `width` columns, each ended by a line break, the
// lines after the first begun with `indent`. A word wider than a line is broken where the line
// ends.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent);

// The columns of the terminal on `descriptor`: its window size (TIOCGWINSZ), else $COLUMNS,
// else 80. Zero when `descriptor` is not a terminal: output for programs is never cut.
std::size_t terminalColumns(int descriptor);

}  // namespace pelgrin::cli
