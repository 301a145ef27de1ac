// Reading a key file as people write them: "[Group]" lines, "key=value" lines, comments (lines
// starting with ';' or '#') and blank lines. pelgrin.conf, kdeglobals and pelgrind's mark are read
// by it. A line that is none of these is a fault, told with its line number and passed over; the
// rest of the file is read all the same. Values are kept as written (trimmed of blanks): each
// reader undoes the escapes of its own format. A plain function of the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/export.h>

namespace pelgrin {

struct KeyFileEntry {
  std::string group;  // empty before the first group
  std::string key;    // as written, a locale's "[de]" included
  std::string value;
  std::size_t line = 0;
};

struct KeyFileGroup {
  std::string name;
  std::size_t line = 0;
};

struct KeyFileFault {
  std::size_t line = 0;
  std::string what;  // "is neither a group, a key=value nor a comment"
};

struct KeyFile {
  std::vector<KeyFileEntry> entries;  // in the file's order
  std::vector<KeyFileGroup> groups;   // each group's header, in the file's order
  std::vector<KeyFileFault> faults;

  // The value `key` has last in `group`, if it has one.
  PELGRIN_HOST_API std::optional<std::string_view> value(std::string_view group,
                                                         std::string_view key) const;
};

// The key file that `text` holds. A byte-order mark at the start is passed over; lines end in
// "\n" or "\r\n". The keys under a group header that is never closed ("[Name") belong to no group
// until the next header, and are passed over with it.
PELGRIN_HOST_API KeyFile parseKeyFile(std::string_view text);

// A list value as key files write them: items each followed or separated by ';', with the
// escapes \; \\ \s \t \n \r undone (any other backslash is kept as written). An empty last
// item (after a final ';') is not an item.
PELGRIN_HOST_API std::vector<std::string> keyFileList(std::string_view value);

// Whether `text` can be a key file at all: valid UTF-8 without a zero byte.
PELGRIN_HOST_API bool isKeyFileText(std::string_view text) noexcept;

}  // namespace pelgrin
