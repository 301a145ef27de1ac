// A key file read line by line; a line it cannot read is a fault and the next is read all the same.
#include <pelgrin/key_file.h>

#include "hostplatform/characters.h"

namespace pelgrin {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string_view> KeyFile::value(std::string_view group, std::string_view key) const {
  std::optional<std::string_view> found;
  for (const KeyFileEntry& entry : entries) {
    if (entry.group == group && entry.key == key) found = entry.value;
  }
  return found;
}

KeyFile parseKeyFile(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  KeyFile file;
  std::string group;
  bool inBrokenGroup = false;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        file.faults.push_back({number,
                               "opens a group it never closes, or names none; its keys "
                               "are passed over"});
        inBrokenGroup = true;
        continue;
      }
      inBrokenGroup = false;
      group = std::string(trimmed(line.substr(1, line.size() - 2)));
      file.groups.push_back({group, number});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty()) {
      file.faults.push_back({number, "is neither a group, a key=value nor a comment"});
      continue;
    }
    if (inBrokenGroup) continue;
    file.entries.push_back({group, std::string(trimmed(line.substr(0, equals))),
                            std::string(trimmed(line.substr(equals + 1))), number});
  }
  return file;
}

std::vector<std::string> keyFileList(std::string_view value) {
  std::vector<std::string> items;
  if (value.empty()) return items;
  items.emplace_back();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ';') {
      items.emplace_back();
      continue;
    }
    if (c != '\\' || i + 1 == value.size()) {
      items.back() += c;
      continue;
    }
    switch (const char next = value[++i]) {
      case ';':
      case '\\':
        items.back() += next;
        break;
      case 's':
        items.back() += ' ';
        break;
      case 't':
        items.back() += '\t';
        break;
      case 'n':
        items.back() += '\n';
        break;
      case 'r':
        items.back() += '\r';
        break;
      default:
        items.back() += '\\';
        items.back() += next;
    }
  }
  if (items.back().empty()) items.pop_back();
  return items;
}

bool isKeyFileText(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\0') return false;
    const std::size_t length = host::text::validSequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace pelgrin
