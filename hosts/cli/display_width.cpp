// Display widths from the C library's wcwidth in the C.UTF-8 locale, which is built into the C
// library, so that the result depends on no locale the user chose or has installed.
#include "hosts/cli/display_width.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <charconv>
#include <cstdlib>
#include <vector>

namespace pelgrin::cli {
namespace {

struct Character {
  std::size_t length;  // in bytes
  std::size_t columns;
};

std::size_t columnsOf(char32_t point) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return 1;
  const locale_t previous = ::uselocale(utf8);
  const int width = ::wcwidth(static_cast<wchar_t>(point));
  ::uselocale(previous);
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

// The character that begins at text[at]: a whole UTF-8 sequence, or one stray byte.
Character characterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {1, 1};
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {1, 1};
    point = point << 6 | (byte(at + i) & 0x3F);
  }
  return {length, length == 1 ? 1 : columnsOf(point)};
}

std::vector<Character> charactersOf(std::string_view text) {
  std::vector<Character> characters;
  for (std::size_t at = 0; at < text.size();) {
    characters.push_back(characterAt(text, at));
    at += characters.back().length;
  }
  return characters;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (const Character& character : charactersOf(text)) width += character.columns;
  return width;
}

std::string elided(std::string_view text, std::size_t width) {
  const std::vector<Character> characters = charactersOf(text);
  std::size_t total = 0;
  for (const Character& character : characters) total += character.columns;
  if (total <= width) return std::string(text);
  const std::size_t room = width > 0 ? width - 1 : 0;  // beside the "…"
  const std::size_t headRoom = (room + 1) / 2;
  // The head: whole characters, with the marks that follow the last one.
  std::size_t head = 0;
  std::size_t headBytes = 0;
  std::size_t used = 0;
  for (; head < characters.size(); ++head) {
    const Character& next = characters[head];
    if (next.columns > 0 && used + next.columns > headRoom) break;
    used += next.columns;
    headBytes += next.length;
  }
  // The tail: whole characters from the end, in what is left; a mark whose character did not
  // fit is dropped.
  std::size_t tail = characters.size();
  std::size_t tailBytes = 0;
  for (std::size_t tailUsed = 0; tail > head; --tail) {
    const Character& previous = characters[tail - 1];
    if (tailUsed + previous.columns > room - used) break;
    tailUsed += previous.columns;
    tailBytes += previous.length;
  }
  for (; tail < characters.size() && characters[tail].columns == 0; ++tail) {
    tailBytes -= characters[tail].length;
  }
  return std::string(text.substr(0, headBytes)) + "…" +
         std::string(text.substr(text.size() - tailBytes));
}

std::size_t terminalColumns(int descriptor) {
  if (::isatty(descriptor) != 1) return 0;
  winsize size{};
  if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    std::size_t value = 0;
    const std::string_view text(columns);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value > 0) return value;
  }
  return 80;
}

std::string wrapped(std::string_view text, std::size_t width, std::string_view indent) {
  std::string result;
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // A word wider than a line: its beginning fills this line, and the rest goes on.
    const std::size_t room = width > displayWidth(indent) + 1 ? width - displayWidth(indent) : 1;
    if (displayWidth(word) > room) {
      const std::size_t free = line.empty()            ? width
                               : line == indent        ? room
                               : width > lineWidth + 1 ? width - lineWidth - 1
                                                       : 0;
      std::size_t cut = 0;
      while (cut < word.size()) {
        std::size_t next = cut + 1;
        while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80)
          ++next;
        if (displayWidth(word.substr(0, next)) > free) break;
        cut = next;
      }
      if (cut > 0) {
        if (!line.empty() && line != indent) line += ' ';
        line += word.substr(0, cut);
        result += line + '\n';
        line = indent;
        lineWidth = displayWidth(indent);
        start += cut;
        continue;
      }
      if (!line.empty() && line != indent) {  // no room left here: on a line of its own
        result += line + '\n';
        line = indent;
        lineWidth = displayWidth(indent);
        continue;
      }
    }
    const std::size_t wordWidth = displayWidth(word);
    if (!line.empty() && line != indent && lineWidth + 1 + wordWidth > width) {
      result += line + '\n';
      line = indent;
      lineWidth = displayWidth(indent);
    } else if (!line.empty() && line != indent) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += wordWidth;
    start = end + 1;
  }
  return result + line + '\n';
}

}  // namespace pelgrin::cli
