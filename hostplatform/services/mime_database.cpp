// Reading the shared MIME database's glob files and matching names against them; see
// mime_database.h for the rules. Most patterns are "*.ext": they are found through a table of
// suffixes, literal names through a table of names, and only the few others by fnmatch.
#include "hostplatform/services/mime_database.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include "hostplatform/characters.h"
#include "hostplatform/services/whole_file.h"

namespace host::mime {
namespace {

using text::lowerAscii;

constexpr std::string_view noGlobs = "__NOGLOBS__";

bool hasWildcard(std::string_view pattern) noexcept {
  return pattern.find_first_of("*?[") != std::string_view::npos;
}

// A glob file is some tens of kilobytes; one beyond this is not the desktop's.
constexpr std::size_t globFileCap = std::size_t{16} << 20;

// The file's bytes; null when it is missing, no regular file, over the cap, or more than the
// memory left holds: the directory then adds nothing, and the built-in table serves.
std::unique_ptr<std::string> readText(const std::string& path) {
  try {
    auto text = std::make_unique<std::string>();
    if (files::readWholeFile(path, {.cap = globFileCap}, *text)) return nullptr;
    return text;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Splits off the field in front of the next ':'; the whole rest when there is none.
std::string_view nextField(std::string_view& line) noexcept {
  const std::size_t colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  line.remove_prefix(colon == std::string_view::npos ? line.size() : colon + 1);
  return field;
}

struct GlobLine {
  int weight = 50;
  std::string_view type;
  std::string_view pattern;
  bool caseSensitive = false;
};

// A line of a globs2 file ("weight:type:pattern[:flags[:more]]") or, when not `weighted`, of a
// globs file ("type:pattern"); nothing for comments and lines that make no sense.
std::optional<GlobLine> parseLine(std::string_view line, bool weighted) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  GlobLine glob;
  if (!weighted) {
    glob.type = nextField(line);
    glob.pattern = line;
  } else {
    const std::string_view weight = nextField(line);
    if (weight.empty() || weight.size() > 3) return std::nullopt;
    glob.weight = 0;
    for (const char digit : weight) {
      if (digit < '0' || digit > '9') return std::nullopt;
      glob.weight = glob.weight * 10 + (digit - '0');
    }
    glob.type = nextField(line);
    glob.pattern = nextField(line);
    for (std::string_view flags = nextField(line); !flags.empty();) {
      const std::size_t comma = flags.find(',');
      if (flags.substr(0, comma) == "cs") glob.caseSensitive = true;
      flags.remove_prefix(comma == std::string_view::npos ? flags.size() : comma + 1);
    }
  }
  if (glob.type.empty() || glob.pattern.empty()) return std::nullopt;
  return glob;
}

// Reads "type:icon-name" lines into `index` (type, position in `names`).
void readIcons(const std::string& path, std::vector<std::unique_ptr<std::string>>& texts,
               std::vector<std::pair<std::string_view, std::size_t>>& index,
               std::vector<std::string_view>& names) {
  std::unique_ptr<std::string> text = readText(path);
  if (text == nullptr) return;
  for (std::string_view rest = *text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == line.size()) continue;
    index.emplace_back(line.substr(0, colon), names.size());
    names.push_back(line.substr(colon + 1));
  }
  texts.push_back(std::move(text));
}

bool keyBefore(const std::pair<std::string_view, std::size_t>& entry,
               std::string_view key) noexcept {
  return entry.first < key;
}

}  // namespace

MimeDatabase MimeDatabase::read(const std::vector<std::string>& directories) {
  MimeDatabase database;
  std::unordered_set<std::string_view> cleared;  // types a more important directory reset
  for (const std::string& directory : directories) {
    bool weighted = true;
    std::unique_ptr<std::string> text = readText(directory + "/globs2");
    if (text == nullptr) {
      weighted = false;
      text = readText(directory + "/globs");
    }
    if (text == nullptr) continue;
    std::unordered_set<std::string_view> clearedHere;
    for (std::string_view rest = *text; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      const std::optional<GlobLine> glob = parseLine(line, weighted);
      if (!glob || cleared.contains(glob->type)) continue;
      if (glob->pattern == noGlobs) {
        clearedHere.insert(glob->type);
        continue;
      }
      if (!glob->caseSensitive) {
        // The file is ours: a pattern matched without regard to case is put in lower case where
        // it stands.
        char* const first = text->data() + (glob->pattern.data() - text->data());
        for (std::size_t i = 0; i < glob->pattern.size(); ++i) first[i] = lowerAscii(first[i]);
      }
      database.add(Rule{glob->type, glob->pattern, glob->weight, glob->caseSensitive,
                        !hasWildcard(glob->pattern)});
    }
    cleared.merge(clearedHere);
    database.texts_.push_back(std::move(text));
  }
  for (const std::string& directory : directories) {
    readIcons(directory + "/icons", database.texts_, database.icons_, database.iconNames_);
    readIcons(directory + "/generic-icons", database.texts_, database.genericIcons_,
              database.iconNames_);
  }
  database.sortIndexes();
  return database;
}

void MimeDatabase::add(const Rule& rule) {
  const std::size_t index = rules_.size();
  rules_.push_back(rule);
  if (rule.literal) {
    (rule.caseSensitive ? exactLiterals_ : literals_).emplace_back(rule.pattern, index);
  } else if (rule.pattern.front() == '*' && !hasWildcard(rule.pattern.substr(1))) {
    (rule.caseSensitive ? exactSuffixes_ : suffixes_).emplace_back(rule.pattern.substr(1), index);
  } else {
    others_.emplace_back(index, std::string(rule.pattern));
  }
}

void MimeDatabase::sortIndexes() {
  for (Index* index :
       {&literals_, &suffixes_, &exactLiterals_, &exactSuffixes_, &icons_, &genericIcons_}) {
    std::stable_sort(index->begin(), index->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

void MimeDatabase::consider(const Index& index, std::string_view key,
                            std::optional<std::size_t>& best) const {
  for (auto entry = std::lower_bound(index.begin(), index.end(), key, keyBefore);
       entry != index.end() && entry->first == key; ++entry) {
    if (beats(entry->second, best)) best = entry->second;
  }
}

bool MimeDatabase::beats(std::size_t candidate, std::optional<std::size_t> best) const {
  if (!best) return true;
  const Rule& a = rules_[candidate];
  const Rule& b = rules_[*best];
  if (a.weight != b.weight) return a.weight > b.weight;
  if (a.literal != b.literal) return a.literal;
  if (a.pattern.size() != b.pattern.size()) return a.pattern.size() > b.pattern.size();
  return candidate < *best;  // the more important directory, or the earlier line
}

std::optional<std::string_view> MimeDatabase::typeOf(std::string_view fileName) const {
  if (fileName.empty() || rules_.empty()) return std::nullopt;
  const std::string lower = lowerAscii(fileName);
  std::optional<std::size_t> best;
  consider(literals_, lower, best);
  consider(exactLiterals_, fileName, best);
  for (std::size_t at = 0; at < lower.size(); ++at) {
    consider(suffixes_, std::string_view(lower).substr(at), best);
    consider(exactSuffixes_, fileName.substr(at), best);
  }
  if (!others_.empty()) {
    const std::string exact(fileName);  // fnmatch wants it terminated
    for (const auto& [index, pattern] : others_) {
      const char* name = rules_[index].caseSensitive ? exact.c_str() : lower.c_str();
      if (::fnmatch(pattern.c_str(), name, 0) == 0 && beats(index, best)) best = index;
    }
  }
  if (!best) return std::nullopt;
  return rules_[*best].type;
}

std::optional<std::string_view> MimeDatabase::iconOf(std::string_view type) const {
  const auto entry = std::lower_bound(icons_.begin(), icons_.end(), type, keyBefore);
  if (entry == icons_.end() || entry->first != type) return std::nullopt;
  return iconNames_[entry->second];
}

std::optional<std::string_view> MimeDatabase::genericIconOf(std::string_view type) const {
  const auto entry = std::lower_bound(genericIcons_.begin(), genericIcons_.end(), type, keyBefore);
  if (entry == genericIcons_.end() || entry->first != type) return std::nullopt;
  return iconNames_[entry->second];
}

namespace {

bool isIconName(std::string_view name) noexcept {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return text::isAsciiLetter(c) || text::isAsciiDigit(c) || c == '.' || c == '_' || c == '+' ||
           c == '-';
  });
}

}  // namespace

std::vector<std::string> iconNamesOfType(std::string_view typeName) {
  std::vector<std::string> names;
  const std::size_t slash = typeName.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == typeName.size()) return names;
  const auto offer = [&names](std::string name) {
    if (isIconName(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  };
  const std::shared_ptr<const MimeDatabase> database = systemDatabase();
  if (const auto icon = database->iconOf(typeName)) offer(std::string(*icon));
  std::string own(typeName);
  own[slash] = '-';
  offer(std::move(own));
  if (const auto icon = database->genericIconOf(typeName)) offer(std::string(*icon));
  offer(std::string(typeName.substr(0, slash)) + "-x-generic");
  return names;
}

std::vector<std::string> mimeDirectories(const char* dataHome, const char* dataDirs,
                                         const char* home) {
  const auto isAbsolute = [](std::string_view path) { return path.starts_with('/'); };
  std::vector<std::string> directories;
  if (dataHome != nullptr && isAbsolute(dataHome)) {
    directories.push_back(std::string(dataHome) + "/mime");
  } else if (home != nullptr && isAbsolute(home)) {
    directories.push_back(std::string(home) + "/.local/share/mime");
  }
  std::string_view dirs =
      dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (isAbsolute(dir)) directories.push_back(std::string(dir) + "/mime");
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
  }
  return directories;
}

namespace {

std::mutex databaseMutex;
std::shared_ptr<const MimeDatabase> processDatabase;

}  // namespace

std::shared_ptr<const MimeDatabase> systemDatabase() {
  const std::lock_guard lock(databaseMutex);
  if (!processDatabase) {
    try {
      processDatabase = std::make_shared<const MimeDatabase>(MimeDatabase::read(mimeDirectories(
          std::getenv("XDG_DATA_HOME"), std::getenv("XDG_DATA_DIRS"), std::getenv("HOME"))));
    } catch (const std::bad_alloc&) {
      // A type lookup never fails for want of memory: the built-in table serves this once, and
      // the next lookup tries to read the database again. The empty database is shared without
      // an owner, which allocates nothing.
      static const MimeDatabase none;
      return std::shared_ptr<const MimeDatabase>(std::shared_ptr<const MimeDatabase>(), &none);
    }
  }
  return processDatabase;
}

std::shared_ptr<const MimeDatabase> exchangeSystemDatabase(
    std::shared_ptr<const MimeDatabase> database) {
  const std::lock_guard lock(databaseMutex);
  return std::exchange(processDatabase, std::move(database));
}

}  // namespace host::mime
