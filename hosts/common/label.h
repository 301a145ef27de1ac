// How a title, a place or a message is shown as one line of a menu, a panel item or a search
// result: the one rule that the window menu, the panel item, the desktop's search and the launcher
// share, so that no surface shows a title another guards against.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelgrin::hosts {

// As wide as a long file name, narrow enough that a long title cannot fill the screen.
inline constexpr std::size_t labelColumns = 48;

// Whether the label's underscores are doubled, for a menu protocol that takes "_x" as the access
// key x (dbusmenu): so that a title's underscore is shown, never taken for one.
enum class AccessKeys { none, doubled };

// `text` (UTF-8) as one safe line: control characters as their visible marks (a tab as "␉", a
// line feed as "␊"); each bidirectional control, which could make one title read as another
// ("fdp.exe" drawn as "exe.pdf"), and each line or paragraph separator written out as its code
// point, "[U+202E]", so that it neither acts nor hides; bytes that are not UTF-8 as "�". When it
// takes more than `maxColumns` columns (East Asian wide letters and emoji two, combining marks
// none), its beginning and its end with "…" between them, at most `maxColumns` wide.
std::string safeLabel(std::string_view text, std::size_t maxColumns = labelColumns,
                      AccessKeys keys = AccessKeys::none);

}  // namespace pelgrin::hosts
