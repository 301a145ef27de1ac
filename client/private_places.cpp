// The settings file read as a key file of one group that matters, and globs matched with
// fnmatch(3), which the C library has.
#include <pelgrin/private_places.h>

#include <fnmatch.h>

#include <algorithm>
#include <utility>
#include <variant>

#include <pelgrin/documents.h>
#include <pelgrin/small_file.h>

#include "client/user_folders.h"

namespace pelgrin {
namespace {

// A settings file is a few lines; more than this is not one.
constexpr std::size_t settingsCap = 256 * 1024;
constexpr std::string_view privacyGroup = "Privacy";

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowered(x) == lowered(y);
         });
}

// A key file's list: items separated by ';', the key file's escapes undone. Any other
// backslash stays, so that the glob takes the character after it as it is.
std::vector<std::string> listItems(std::string_view value) {
  std::vector<std::string> items(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ';') {
      items.emplace_back();
    } else if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      switch (next) {
        case ';':
          items.back() += ';';
          break;
        case '\\':
          items.back() += '\\';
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
    } else {
      items.back() += c;
    }
  }
  std::erase_if(items, [](const std::string& item) { return trimmed(item).empty(); });
  for (std::string& item : items) item = std::string(trimmed(item));
  return items;
}

// Why a glob can never match anything, if it cannot: fnmatch would take an unclosed '[' as a
// plain character, which is never what was meant.
std::optional<std::string> unmatchable(std::string_view glob) {
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') {
      if (++i == glob.size()) return "it ends in a lone backslash";
    } else if (glob[i] == '[') {
      std::size_t j = i + 1;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) ++j;
      if (j < glob.size() && glob[j] == ']') ++j;  // a ']' first is one of the set
      while (j < glob.size() && glob[j] != ']') {
        // A class such as [:alpha:] ends at its own ":]".
        if (glob[j] == '[' && j + 1 < glob.size() &&
            (glob[j + 1] == ':' || glob[j + 1] == '.' || glob[j + 1] == '=')) {
          const std::string close{glob[j + 1], ']'};
          const std::size_t end = glob.find(close, j + 2);
          if (end == std::string_view::npos) return "its '[' is never closed";
          j = end + 2;
        } else {
          ++j;
        }
      }
      if (j >= glob.size()) return "its '[' is never closed";
      i = j;
    }
  }
  return std::nullopt;
}

// A path as a glob that matches it alone: a home or data folder may hold '*' or '['.
std::string literalGlob(const std::string& path) {
  std::string glob;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') glob += '\\';
    glob += c;
  }
  return glob;
}

bool matches(const std::string& glob, const std::string& text) {
  return ::fnmatch(glob.c_str(), text.c_str(), FNM_PATHNAME) == 0;
}

// "line N" and what follows.
std::string onLine(std::size_t line, std::string_view rest) {
  std::string text = "line ";
  text += std::to_string(line);
  text += rest;
  return text;
}

std::string where(const std::filesystem::path& file, std::size_t line) {
  std::string text = file.string();
  text += ':';
  text += std::to_string(line);
  return text;
}

std::string inQuotes(std::string_view text) {
  std::string result = "\"";
  result += text;
  result += '"';
  return result;
}

std::string reasonOf(std::string_view written, const std::filesystem::path& file,
                     std::size_t line) {
  std::string reason = inQuotes(written);
  reason += " (";
  reason += file.filename().string();
  reason += ", line ";
  reason += std::to_string(line);
  reason += ')';
  return reason;
}

std::string defaultReason(std::string_view what) {
  std::string reason(what);
  reason += " (a default)";
  return reason;
}

// One setting of the [Privacy] group, as read.
struct Setting {
  std::string_view key;
  std::string_view value;
  std::size_t line;
};

// The [Privacy] group's settings, or why the text is no key file.
std::variant<std::vector<Setting>, std::string> privacySettings(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::string("it holds a zero byte");
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Setting> settings;
  bool inPrivacy = false;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return onLine(number, " opens a group it never closes");
      inPrivacy = line.substr(1, line.size() - 2) == privacyGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty()) {
      return onLine(number, " is neither a group, a key=value nor a comment");
    }
    if (inPrivacy) {
      settings.push_back(
          {trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), number});
    }
  }
  return settings;
}

}  // namespace

PrivatePlaces::PrivatePlaces() {
  addDefaults();
}

void PrivatePlaces::addDefaults() {
  for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm"}) {
    patterns_.push_back({folder, true, {defaultReason(inQuotes(folder))}});
  }
  if (Result<std::filesystem::path> data = client::dataDirectory()) {
    const std::string trash = literalGlob((*data / "Trash").lexically_normal().string());
    patterns_.push_back({trash, true, {defaultReason("the trash")}});
  }
  hidden_ = true;
}

PrivatePlaces PrivatePlaces::load(const std::filesystem::path& file,
                                  std::vector<std::string>& problems) {
  PrivatePlaces places;
  Result<std::optional<std::string>> text = readSmallFile(file, settingsCap);
  if (!text) {
    problems.push_back(text.error().message() + "; only the default private places apply");
    return places;
  }
  if (!*text) return places;
  return fromText(**text, file, problems);
}

PrivatePlaces PrivatePlaces::fromText(std::string_view text, const std::filesystem::path& file,
                                      std::vector<std::string>& problems) {
  PrivatePlaces places;
  auto parsed = privacySettings(text);
  if (const auto* malformed = std::get_if<std::string>(&parsed)) {
    problems.push_back(file.string() + " is malformed: " + *malformed +
                       "; only the default private places apply");
    return places;
  }

  PrivatePlaces read;
  read.patterns_.clear();
  read.hidden_ = false;
  bool defaults = true;
  const Result<std::filesystem::path> home = client::homeDirectory();
  for (const Setting& setting : std::get<std::vector<Setting>>(parsed)) {
    if (setting.key == "exclude-defaults") {
      if (setting.value == "true" || setting.value == "1") {
        defaults = true;
      } else if (setting.value == "false" || setting.value == "0") {
        defaults = false;
      } else {
        problems.push_back(file.string() + " is malformed: exclude-defaults on " +
                           onLine(setting.line, " is neither true nor false") +
                           "; only the default private places apply");
        return places;
      }
    } else if (setting.key == "follow-sandboxed") {
      read.followSandboxed_ = setting.value == "true" || setting.value == "1";
      if (!read.followSandboxed_ && setting.value != "false" && setting.value != "0") {
        problems.push_back(where(file, setting.line) +
                           ": follow-sandboxed is neither true nor false; the applications' "
                           "records are not followed");
      }
    } else if (setting.key == "exclude-applications") {
      for (std::string& name : listItems(setting.value)) {
        PrivateMatch origin{reasonOf(name, file, setting.line)};
        read.applications_.push_back({std::move(name), std::move(origin)});
      }
    } else if (setting.key == "exclude") {
      for (const std::string& written : listItems(setting.value)) {
        std::string glob = written;
        std::optional<std::string> fault;
        if (glob == "~" || glob.starts_with("~/")) {
          if (home) {
            // A '/' it ends in is dropped with the others below.
            glob.replace(0, 1, literalGlob(home->string()));
          } else {
            fault = "no home folder is known for its '~'";
          }
        } else if (glob.starts_with('~')) {
          fault = "only '~' alone stands for a home folder, not '~name'";
        }
        const bool wholePath = glob.find('/') != std::string::npos;
        if (!fault && wholePath && !glob.starts_with('/')) {
          fault = "a pattern with a '/' must begin with '/' or '~/'";
        }
        if (!fault) fault = unmatchable(glob);
        if (fault) {
          problems.push_back(where(file, setting.line) + ": the pattern " + inQuotes(written) +
                             " can never match (" + *fault + "); it is left out");
          continue;
        }
        // As a path is compared: one '/' between names, none at the end.
        glob.erase(std::unique(glob.begin(), glob.end(),
                               [](char a, char b) { return a == '/' && b == '/'; }),
                   glob.end());
        while (glob.size() > 1 && glob.ends_with('/')) glob.pop_back();
        read.patterns_.push_back(
            {std::move(glob), wholePath, {reasonOf(written, file, setting.line)}});
      }
    }
  }
  if (defaults) read.addDefaults();
  return read;
}

std::optional<PrivateMatch> PrivatePlaces::matchPath(const std::filesystem::path& path) const {
  const std::filesystem::path normal = path.lexically_normal();
  if (!normal.is_absolute()) return std::nullopt;
  // The folders above the file and the file itself, from the root down, and their names.
  std::vector<std::string> paths{"/"};
  std::vector<std::string> names;
  std::string prefix;
  for (const std::filesystem::path& part : normal.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;  // after a trailing '/'
    prefix += '/';
    prefix += name;
    paths.push_back(prefix);
    names.push_back(name);
  }
  for (const Pattern& pattern : patterns_) {
    const std::vector<std::string>& against = pattern.wholePath ? paths : names;
    if (std::any_of(against.begin(), against.end(),
                    [&](const std::string& text) { return matches(pattern.glob, text); })) {
      return pattern.origin;
    }
  }
  if (hidden_ && std::any_of(names.begin(), names.end(),
                             [](const std::string& name) { return name.starts_with('.'); })) {
    return PrivateMatch{defaultReason("hidden files and folders")};
  }
  return std::nullopt;
}

std::optional<PrivateMatch> PrivatePlaces::matchCommand(std::string_view command) const {
  const std::optional<std::filesystem::path> path = localFileOf(command);
  if (!path) return std::nullopt;
  return matchPath(*path);
}

std::optional<PrivateMatch> PrivatePlaces::matchItem(const DesktopRecentItem& item) const {
  if (std::optional<PrivateMatch> match = matchCommand(item.document.command)) return match;
  for (const Application& excluded : applications_) {
    for (const std::string& name : item.applications) {
      if (sameIgnoringCase(name, excluded.name)) return excluded.origin;
    }
  }
  return std::nullopt;
}

bool isUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path file = path.lexically_normal();
  const std::filesystem::path top = folder.lexically_normal();
  if (!file.is_absolute() || !top.is_absolute()) return false;
  auto at = file.begin();
  for (const std::filesystem::path& part : top) {
    if (part.empty()) continue;  // after a trailing '/'
    if (at == file.end() || *at != part) return false;
    ++at;
  }
  return true;
}

}  // namespace pelgrin
