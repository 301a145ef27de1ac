// The glob rules of the shared MIME database that every Linux desktop keeps (the freedesktop.org
// shared-mime-info layout): which MIME type a file has, judged by its name alone. Each mime
// directory holds a "globs2" file of lines "weight:type:pattern[:flags]" (or, from older
// databases, a "globs" file of "type:pattern" lines, weight 50).
//
// A name's type is that of the matching rule with the greatest weight; among those a literal
// name beats a pattern, then the longest pattern wins, then the rule from the more important
// directory, then the one written first. Patterns are fnmatch(3) patterns, matched without
// regard to ASCII case unless flagged "cs". A "__NOGLOBS__" rule drops the rules that less
// important directories give its type.
//
// The database also names icons: each mime directory's "icons" and "generic-icons" files hold
// lines "type:icon-name", the type's own icon and the icon of its generic kind.
//
// A database is immutable once read and may be used from several threads. The process's own is
// read on first use, once, from the directories the environment names; a missing database reads
// as an empty one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace host::mime {

class MimeDatabase {
 public:
  MimeDatabase() = default;
  MimeDatabase(MimeDatabase&&) noexcept = default;
  MimeDatabase& operator=(MimeDatabase&&) noexcept = default;
  MimeDatabase(const MimeDatabase&) = delete;
  MimeDatabase& operator=(const MimeDatabase&) = delete;

  // Reads the glob files of `directories`, the most important first. A directory without one
  // (or that cannot be read) adds nothing.
  static MimeDatabase read(const std::vector<std::string>& directories);

  // The MIME type of a file name (no directory part), or nothing when no rule matches.
  std::optional<std::string_view> typeOf(std::string_view fileName) const;
  bool empty() const noexcept { return rules_.empty(); }
  // The icon names the icons and generic-icons files give a type, from the most important
  // directory that gives one; nothing when none does.
  std::optional<std::string_view> iconOf(std::string_view type) const;
  std::optional<std::string_view> genericIconOf(std::string_view type) const;

 private:
  // Views into texts_, which hold the files as read (with the patterns that are matched without
  // regard to case put in lower case).
  struct Rule {
    std::string_view type;
    std::string_view pattern;
    int weight = 50;
    bool caseSensitive = false;
    bool literal = false;
  };
  // Keys with the index of their rule, sorted by key.
  using Index = std::vector<std::pair<std::string_view, std::size_t>>;

  void add(const Rule& rule);
  void sortIndexes();
  // Offers the rules of `index` under `key` to `best`.
  void consider(const Index& index, std::string_view key, std::optional<std::size_t>& best) const;
  // Whether rule `candidate` beats rule `best` (an index, or none yet).
  bool beats(std::size_t candidate, std::optional<std::size_t> best) const;

  std::vector<std::unique_ptr<std::string>> texts_;
  // Type and icon name, views into texts_, sorted by type, the more important directory first.
  Index icons_;
  Index genericIcons_;
  std::vector<std::string_view> iconNames_;  // what the indexes of icons_ and genericIcons_ name
  std::vector<Rule> rules_;                  // in order of importance: directory, then line
  Index literals_;                           // lower-case names
  Index suffixes_;                           // "*SUFFIX" patterns by lower-case SUFFIX
  Index exactLiterals_;                      // the same, for the rules that match only their case
  Index exactSuffixes_;
  // Every other pattern, terminated for fnmatch, with the index of its rule.
  std::vector<std::pair<std::size_t, std::string>> others_;
};

// The mime directories, the most important first: "$XDG_DATA_HOME/mime" (by default
// "$HOME/.local/share/mime"), then "DIR/mime" for each DIR of $XDG_DATA_DIRS (by default
// "/usr/local/share:/usr/share"). Relative paths are ignored, as the base directory rules say.
// Arguments are the variables' values, null when unset.
std::vector<std::string> mimeDirectories(const char* dataHome, const char* dataDirs,
                                         const char* home);

// The icon names a desktop's icon theme may have for the MIME type `typeName`, the most specific
// first: the one the process's database names for it, the type's name with '/' made '-'
// ("text-plain"), the generic icon the database names, and its media type's generic icon
// ("text-x-generic"). Only names of letters, digits, '.', '_', '+' and '-' that do not begin with
// '.' are given, so that no name can lead an icon lookup out of the theme's folders; nothing for
// a type name that is none.
PELGRIN_PLATFORM_API std::vector<std::string> iconNamesOfType(std::string_view typeName);

// The process's database, read on first use from the directories the environment names.
std::shared_ptr<const MimeDatabase> systemDatabase();
// For tests: puts `database` in the process's place and gives back the one that was there (null
// when none had been read yet, so that the next use reads it again).
std::shared_ptr<const MimeDatabase> exchangeSystemDatabase(
    std::shared_ptr<const MimeDatabase> database);

}  // namespace host::mime
