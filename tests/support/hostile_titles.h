// Titles meant to make a label lie, break its line or fill the screen, and the check that a label
// shown for one is safe: every surface that shows titles (the window menu, the panel item, the
// desktop's search, the launcher) runs the same table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelgrin::testing {

inline const std::vector<std::string> hostileTitles{
    "Invoice \u202Efdp.exe",            // an override that makes "exe.pdf" of it
    "\u2067isolated\u2069 \u200Fmark",  // isolates and marks
    "tab\there\r\nnew line",
    "esc \x1B[31mred\x1B[0m bell\x07 del\x7F",
    "next line\xC2\x85sep\u2028para\u2029",  // C1 control, line and paragraph separators
    "bad \xFF\xC3 bytes",
    "snake_case__title_",
    std::string(10'000, 'a'),
    [] {
      std::string wide;
      for (int i = 0; i < 5'000; ++i) wide += "\u6F22";
      return wide;
    }(),
};

// Why `label` is not safe to show (a control character, a bidirectional control, a separator,
// more than `maxCodePoints` code points), or empty when it is.
inline std::string unsafeIn(std::string_view label, std::size_t maxCodePoints) {
  const std::vector<std::string_view> forbidden{"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                                "\u2066", "\u2067", "\u2068", "\u2069", "\u200E",
                                                "\u200F", "\u061C", "\u2028", "\u2029", "\xC2\x85"};
  for (const std::string_view mark : forbidden) {
    if (label.find(mark) != std::string_view::npos) return "a bidirectional control or separator";
  }
  std::size_t points = 0;
  for (const char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "a control character";
    if ((byte & 0xC0) != 0x80) ++points;
  }
  if (points > maxCodePoints) return "too long: " + std::to_string(points) + " code points";
  return {};
}

}  // namespace pelgrin::testing
