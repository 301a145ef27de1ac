// safeLabel over libunistring's decoder, character classes and widths.
#include "hosts/common/label.h"

#include <unictype.h>
#include <unistr.h>
#include <uniwidth.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace pelgrin::hosts {
namespace {

bool isBidiControl(ucs4_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void appendUtf8(std::string& out, ucs4_t c) {
  std::array<std::uint8_t, 6> bytes{};
  const int length = u8_uctomb(bytes.data(), c, static_cast<int>(bytes.size()));
  if (length > 0) out.append(reinterpret_cast<const char*>(bytes.data()), length);
}

// One character as shown, with the combining marks that follow it, and its columns.
struct Shown {
  std::string text;
  std::size_t columns = 0;
};

// How one character shows: itself, its visible mark, or its code point written out.
Shown show(ucs4_t c) {
  Shown shown;
  if (c < 0x20) {
    appendUtf8(shown.text, 0x2400 + c);  // the Control Pictures: ␀ ␉ ␊ ...
    shown.columns = 1;
  } else if (c == 0x7F) {
    appendUtf8(shown.text, 0x2421);  // ␡
    shown.columns = 1;
  } else if (isBidiControl(c) || c == 0x2028 || c == 0x2029 || (c >= 0x80 && c < 0xA0)) {
    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "[U+%04X]", static_cast<unsigned>(c));
    shown.text = code.data();
    shown.columns = shown.text.size();
  } else {
    appendUtf8(shown.text, c);
    const int width = uc_width(c, "UTF-8");
    shown.columns = width < 0 ? 1 : static_cast<std::size_t>(width);
  }
  return shown;
}

// `text` as the characters shown, each combining mark (no columns) kept with the one before it.
std::vector<Shown> shownCharacters(std::string_view text) {
  std::vector<Shown> characters;
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    ucs4_t c = 0;
    const int length = u8_mbtoucr(&c, at, static_cast<std::size_t>(end - at));
    if (length <= 0) {  // not UTF-8: one replacement character for the byte
      c = 0xFFFD;
      at += 1;
    } else {
      at += length;
    }
    Shown shown = show(c);
    if (shown.columns == 0 && !characters.empty()) {
      characters.back().text += shown.text;
    } else {
      characters.push_back(std::move(shown));
    }
  }
  return characters;
}

}  // namespace

std::string safeLabel(std::string_view text, std::size_t maxColumns, AccessKeys keys) {
  const std::vector<Shown> characters = shownCharacters(text);
  std::size_t total = 0;
  for (const Shown& each : characters) total += each.columns;

  std::string label;
  const auto add = [&](const Shown& each) {
    for (const char c : each.text) {
      label += c;
      if (c == '_' && keys == AccessKeys::doubled) label += '_';
    }
  };
  if (total <= maxColumns) {
    for (const Shown& each : characters) add(each);
    return label;
  }
  // The ellipsis takes one column; the beginning gets the larger half of the rest.
  const std::size_t room = maxColumns > 0 ? maxColumns - 1 : 0;
  std::size_t head = 0;
  std::size_t headColumns = 0;
  while (head < characters.size() && headColumns + characters[head].columns <= (room + 1) / 2) {
    headColumns += characters[head++].columns;
  }
  std::size_t tail = characters.size();
  std::size_t tailColumns = 0;
  while (tail > head && headColumns + tailColumns + characters[tail - 1].columns <= room) {
    tailColumns += characters[--tail].columns;
  }
  for (std::size_t index = 0; index < head; ++index) add(characters[index]);
  label += "\u2026";
  for (std::size_t index = tail; index < characters.size(); ++index) add(characters[index]);
  return label;
}

}  // namespace pelgrin::hosts
