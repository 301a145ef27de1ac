// Searching the list: folding text without any Unicode library (the client links none), with a
// table of the Latin letters of Western and Central European languages and the case of Greek
// and Cyrillic.
#include <pelgrin/search.h>

#include <algorithm>
#include <array>
#include <optional>

#include <pelgrin/documents.h>

namespace pelgrin {
namespace {

// The letters U+0100 to U+017F (Latin Extended-A) by their base letters, in runs: `count` code
// points in a row fold to `base`.
struct Run {
  unsigned count;
  const char* base;
};
constexpr std::array<Run, 22> extendedA{
    {{6, "a"}, {8, "c"},  {4, "d"},  {10, "e"}, {8, "g"}, {4, "h"},  {10, "i"}, {2, "ij"},
     {2, "j"}, {3, "k"},  {10, "l"}, {9, "n"},  {6, "o"}, {2, "oe"}, {6, "r"},  {8, "s"},
     {6, "t"}, {12, "u"}, {2, "w"},  {3, "y"},  {6, "z"}, {1, "s"}}};

// U+00C0 to U+00FF (the letters of Latin-1), by their base letters; "" for × and ÷, kept.
constexpr std::array<const char*, 32> latin1Letters{
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss"};

// The base letters of a Latin letter with an accent, nothing for any other code point.
std::optional<std::string_view> latinBase(char32_t point) {
  if (point >= 0xC0 && point <= 0xFF) {
    if (point == 0xFF) return "y";
    const char* base = latin1Letters[(point - 0xC0) % 32];
    if (*base == '\0') return std::nullopt;  // ×, ÷
    return base;
  }
  if (point >= 0x100 && point <= 0x17F) {
    unsigned offset = point - 0x100;
    for (const Run& run : extendedA) {
      if (offset < run.count) return run.base;
      offset -= run.count;
    }
  }
  return std::nullopt;
}

// The lower case of a Greek or Cyrillic capital, or the point itself.
char32_t lowerGreekOrCyrillic(char32_t point) {
  if (point >= 0x391 && point <= 0x3A9 && point != 0x3A2) return point + 0x20;
  if (point == 0x3C2) return 0x3C3;  // final sigma
  if (point >= 0x410 && point <= 0x42F) return point + 0x20;
  if (point >= 0x400 && point <= 0x40F) return point + 0x50;
  return point;
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The code point that begins `text` at `at` and its length in bytes; nothing when the bytes
// there are no well-formed UTF-8 sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[at + index]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{point, length};
}

// Where the command's document is, as a person reads it: a local file's path, else the command.
std::string commandPath(const std::string& command) {
  if (std::optional<std::filesystem::path> path = localFileOf(command)) return path->string();
  return command;
}

}  // namespace

std::string foldForSearch(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decodeAt(text, at);
    if (!decoded) {
      folded += text[at++];
      continue;
    }
    const auto [point, length] = *decoded;
    at += length;
    if (point >= 'A' && point <= 'Z') {
      folded += static_cast<char>(point - 'A' + 'a');
    } else if (point >= 0x300 && point <= 0x36F) {
      // A combining accent: dropped, as the precomposed letters lose theirs.
    } else if (const std::optional<std::string_view> base = latinBase(point)) {
      folded += *base;
    } else {
      appendUtf8(folded, lowerGreekOrCyrillic(point));
    }
  }
  return folded;
}

std::vector<ListEntry> searchEntries(std::span<const ListEntry> newestFirst,
                                     std::span<const std::string> terms) {
  std::vector<std::string> folded;
  for (const std::string& term : terms) {
    if (std::string fold = foldForSearch(term); !fold.empty()) folded.push_back(std::move(fold));
  }
  std::vector<ListEntry> found;
  if (folded.empty()) return found;
  for (const ListEntry& entry : newestFirst) {
    if (found.size() == maxSearchResults) break;
    const std::string title = foldForSearch(entry.title);
    const std::string path = foldForSearch(commandPath(entry.command));
    const bool matches = std::ranges::all_of(folded, [&](const std::string& term) {
      return title.find(term) != std::string::npos || path.find(term) != std::string::npos;
    });
    if (matches) found.push_back(entry);
  }
  return found;
}

}  // namespace pelgrin
