// The settings file read as a key file of one group that matters, globs matched with fnmatch(3),
// which the C library has, and paths judged as written and as their links lead.
#include <pelgrin/private_places.h>

#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

#include <pelgrin/key_file.h>
#include <pelgrin/near_miss.h>
#include <pelgrin/small_file.h>

#include "client/mount_table.h"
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

// A key file's list, each item trimmed, empty ones passed over. A backslash the key file does
// not use stays, so that the glob takes the character after it as it is.
std::vector<std::string> listItems(std::string_view value) {
  std::vector<std::string> items = keyFileList(value);
  for (std::string& item : items) item = std::string(trimmed(item));
  std::erase_if(items, [](const std::string& item) { return item.empty(); });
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

// Plain texts, not strings: nothing is allocated before a program's main.
constexpr std::array<std::string_view, 1> knownGroups{privacyGroup};
constexpr std::array<std::string_view, 3> knownKeys{"exclude", "exclude-applications",
                                                    "exclude-defaults"};

std::string unknownOne(std::string_view what, std::string_view word,
                       std::span<const std::string_view> names) {
  std::string text = "unknown " + std::string(what) + ' ' + inQuotes(word);
  if (what == "key") text += " in [" + std::string(privacyGroup) + ']';
  const std::vector<std::string> known(names.begin(), names.end());
  if (std::optional<std::string> near = nearestWord(word, known)) {
    text += "; did you mean " + inQuotes(*near) + '?';
  }
  return text;
}

// A file's local path as the private places judge it: '/' between names, one each, "." and ".."
// folded, none at the end.
std::string foldedPath(std::string_view path) {
  std::string single;
  for (const char c : path) {
    if (c != '/' || !single.ends_with('/')) single += c;
  }
  std::string normal = std::filesystem::path(single).lexically_normal().native();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file: URI with its escapes decoded, as a reader that asks no questions would
// take it: a malformed escape stays as written, "%2F" is a '/', a name ends at "%00".
std::string decodedLoosely(std::string_view path) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const int high = path[i] == '%' && i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(path[i + 2]) : -1;
    if (low < 0) {
      decoded += path[i];
      continue;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') break;
    decoded += byte;
    i += 2;
  }
  return decoded;
}

// The paths, as written, that a command may name: a path itself, and that path cut at a '?' or
// '#' it holds, since a reader may take those for a query or fragment; a file: URI's path (of
// any host, in any case of the scheme) without its query and fragment. None for anything else.
// Not folded: ".." after a link leads where the link leads.
std::vector<std::string> writtenPaths(std::string_view command) {
  std::vector<std::string> paths;
  if (command.starts_with('/')) {
    command = command.substr(0, command.find('\0'));
    paths.emplace_back(command);
    const std::size_t cut = command.find_first_of("?#");
    if (cut != std::string_view::npos) paths.emplace_back(command.substr(0, cut));
    return paths;
  }
  if (command.size() < 5 || !sameIgnoringCase(command.substr(0, 5), "file:")) return paths;
  std::string_view rest = command.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    if (slash == std::string_view::npos) return paths;
    rest.remove_prefix(slash);
  }
  const std::string decoded = decodedLoosely(rest);
  if (decoded.starts_with('/')) paths.push_back(decoded);
  return paths;
}

// `path` (absolute, as written) with its symbolic links resolved where looking is safe: on a
// local file system the mount table names, never on a drive that is away or a file system that
// may stall. Where looking stops (also at a name that is not there), the rest is taken as
// written.
std::string resolvedSafely(const std::string& path, const std::vector<client::Mount>& mounts) {
  std::deque<std::string> rest;
  for (const std::filesystem::path& part : std::filesystem::path(path).relative_path()) {
    rest.push_back(part.string());
  }
  std::string done = "/";
  int links = 0;
  const auto joined = [](const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + '/' + name;
  };
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      done = std::filesystem::path(done).parent_path().string();
      continue;
    }
    const std::string next = joined(done, name);
    const client::Mount* mount = client::mountOf(mounts, next);
    struct stat status {};
    bool stop = mount == nullptr || client::mayStall(mount->type) ||
                client::unmountedDriveFolder(mounts, next).has_value() ||
                ::lstat(next.c_str(), &status) != 0;
    if (!stop && S_ISLNK(status.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
      stop = ++links > 40 || length <= 0 || static_cast<std::size_t>(length) >= target.size();
      if (!stop) {
        target.resize(static_cast<std::size_t>(length));
        const std::filesystem::path parts(target);
        for (auto part = std::prev(parts.end());; --part) {
          if (!part->empty() && *part != "/") rest.push_front(part->string());
          if (part == parts.begin()) break;
        }
        if (parts.is_absolute()) done = "/";
        continue;
      }
    }
    if (stop) {
      std::string unresolved = next;
      for (const std::string& left : rest) unresolved += '/' + left;
      return foldedPath(unresolved);
    }
    done = next;
  }
  return done;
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
  const auto unusableFile = [&](std::string why) {
    PrivatePlaces places;
    places.unusable_ = std::move(why) + "; automatic recording is off until it is fixed";
    problems.push_back(*places.unusable_);
    return places;
  };
  Result<std::optional<std::string>> text = readSmallFile(file, settingsCap);
  if (!text) return unusableFile(text.error().message());
  if (!*text) return PrivatePlaces();
  if (!isKeyFileText(**text)) {
    return unusableFile(file.string() + " is not text (it holds a zero byte or is not UTF-8)");
  }
  return fromText(**text, file, problems);
}

PrivatePlaces PrivatePlaces::fromText(std::string_view text, const std::filesystem::path& file,
                                      std::vector<std::string>& problems) {
  const KeyFile keys = parseKeyFile(text);
  // Told in the order of the file's lines.
  std::vector<std::pair<std::size_t, std::string>> told;
  const auto tell = [&](std::size_t line, std::string what) {
    told.emplace_back(line, where(file, line) + ": " + std::move(what));
  };
  for (const KeyFileFault& fault : keys.faults) tell(fault.line, "this line " + fault.what);
  for (const KeyFileGroup& group : keys.groups) {
    if (group.name != privacyGroup) tell(group.line, unknownOne("group", group.name, knownGroups));
  }

  PrivatePlaces read;
  read.patterns_.clear();
  read.hidden_ = false;
  bool defaults = true;
  const Result<std::filesystem::path> home = client::homeDirectory();
  for (const KeyFileEntry& setting : keys.entries) {
    if (setting.group.empty()) {
      tell(setting.line, "the key " + inQuotes(setting.key) +
                             " is in no group (it belongs under [Privacy]); it is passed over");
      continue;
    }
    if (setting.group != privacyGroup) continue;  // told with its group
    if (setting.key == "exclude-defaults") {
      if (setting.value == "true" || setting.value == "1") {
        defaults = true;
      } else if (setting.value == "false" || setting.value == "0") {
        defaults = false;
      } else {
        tell(setting.line, "exclude-defaults is " + inQuotes(setting.value) +
                               ", neither true nor false; the line is passed over");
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
          tell(setting.line, "the pattern " + inQuotes(written) + " can never match (" + *fault +
                                 "); it is left out");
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
    } else {
      tell(setting.line, unknownOne("key", setting.key, knownKeys));
    }
  }
  std::stable_sort(told.begin(), told.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [line, problem] : told) problems.push_back(std::move(problem));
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
  for (const std::filesystem::path& path : judgedPaths(command)) {
    if (std::optional<PrivateMatch> match = matchPath(path)) return match;
  }
  return std::nullopt;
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

std::vector<std::filesystem::path> judgedPaths(std::string_view pathOrUri) {
  const std::vector<std::string> written = writtenPaths(pathOrUri);
  std::vector<std::filesystem::path> paths;
  if (written.empty()) return paths;
  const auto add = [&](std::filesystem::path path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(std::move(path));
  };
  for (const std::string& path : written) add(foldedPath(path));
  const std::vector<client::Mount> mounts = client::readMountTable();
  for (const std::string& path : written) add(resolvedSafely(path, mounts));
  return paths;
}

bool liesUnder(std::string_view command, std::span<const std::filesystem::path> folders) {
  const std::vector<std::filesystem::path> paths = judgedPaths(command);
  return std::any_of(paths.begin(), paths.end(), [&](const std::filesystem::path& path) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::filesystem::path& folder) { return isUnder(path, folder); });
  });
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
