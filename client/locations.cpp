// Resolving the list directory and the component library's path.
#include <pelgrin/locations.h>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "client/calls.h"
#include "client/module.h"
#include "client/user_folders.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

constexpr const char* moduleFileName = "libpelgrin.so";

// The variable's value, or nothing when it is unset or empty: an empty setting means "not set",
// as the shells' ${VAR:-default} reads it.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

Error directoryError(ErrorKind kind, const fs::path& directory, int code) {
  return Error{kind, directory.string(), std::strerror(code)};
}

std::optional<Error> requireDirectory(const fs::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    return directoryError(ErrorKind::directoryUnusable, directory, errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return directoryError(ErrorKind::directoryUnusable, directory, ENOTDIR);
  }
  return std::nullopt;
}

// mkdir -p with mode 0700 for every directory it makes: the list says what someone opened, so
// nobody else should read it.
std::optional<Error> makeDirectories(const fs::path& directory) {
  std::vector<fs::path> missing;
  std::error_code unknown;  // a status that cannot be read counts as missing; mkdir says why
  for (fs::path step = directory; !step.empty() && !fs::exists(fs::symlink_status(step, unknown));
       step = step.parent_path()) {
    missing.push_back(step);
    if (step == step.root_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return directoryError(ErrorKind::directoryNotMade, *it, errno);
    }
  }
  return requireDirectory(directory);
}

// $XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin.
Result<fs::path> configDirectory() {
  // Relative values are invalid under the XDG rules and must be ignored.
  if (auto config = environment("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
    return fs::path(*config) / "pelgrin";
  }
  Result<fs::path> home = client::homeDirectory();
  if (!home) return home;
  return *home / ".config" / "pelgrin";
}

Result<fs::path> defaultDirectory() {
  if (auto dir = environment("PELGRIN_DIR")) return fs::path(*dir);
  return configDirectory();
}

Result<fs::path> absolutePath(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::absolute(path, error);
  if (error) return Error{ErrorKind::directoryUnusable, path.string(), error.message()};
  return result.lexically_normal();
}

fs::path executableDirectory() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path(".") : self.parent_path();
}

// The directory this library was loaded from, or nothing when the loader cannot tell.
std::optional<fs::path> libraryDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::nullopt;
  }
  return fs::path(info.dli_fname).parent_path();
}

Result<fs::path> chosenListDirectory(const std::optional<fs::path>& chosen, MakeMissing make) {
  // A directory a person names, by option or by variable, is used only as it is: a typo makes
  // no stray directory. Only the default one is made.
  std::optional<fs::path> given = chosen;
  if (!given) {
    if (auto dir = environment("PELGRIN_DIR")) given = fs::path(*dir);
  }
  if (given) {
    if (given->empty()) {
      return Error{ErrorKind::directoryUnusable, "\"\"", "it names no directory"};
    }
    Result<fs::path> directory = absolutePath(*given);
    if (!directory) return directory;
    if (auto error = requireDirectory(*directory)) return *error;
    return directory;
  }
  Result<fs::path> standard = defaultDirectory();
  if (!standard) return standard;
  Result<fs::path> directory = absolutePath(*standard);
  if (!directory) return directory;
  if (make == MakeMissing::no) {
    // Missing is fine, for a list that is read as empty; anything else in the way is not.
    struct stat status {};
    if (::stat(directory->c_str(), &status) != 0 && errno == ENOENT) return directory;
    if (auto error = requireDirectory(*directory)) return *error;
    return directory;
  }
  if (auto error = makeDirectories(*directory)) return *error;
  return directory;
}

}  // namespace

namespace client {

Result<fs::path> homeDirectory() {
  if (auto home = environment("HOME")) return fs::path(*home);
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
    return Error{ErrorKind::directoryUnusable, "",
                 "cannot find the home directory: set HOME or PELGRIN_DIR, or name a directory"};
  }
  return fs::path(entry->pw_dir);
}

Result<fs::path> dataDirectory() {
  if (auto data = environment("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    return fs::path(*data);
  }
  Result<fs::path> home = client::homeDirectory();
  if (!home) return home;
  return *home / ".local" / "share";
}

}  // namespace client

// What may fail beyond the errors above (no memory for a path) comes back as the call's error too.
Result<fs::path> listDirectory(const std::optional<fs::path>& given, MakeMissing make) {
  return client::runCall([&] { return chosenListDirectory(given, make).value(); });
}

Result<fs::path> desktopRecentFile() {
  return client::runCall([] { return client::dataDirectory().value() / "recently-used.xbel"; });
}

Result<fs::path> privacySettingsFile() {
  return client::runCall([] { return configDirectory().value() / "pelgrin.conf"; });
}

fs::path modulePath() {
  if (auto path = environment("PELGRIN_LIBRARY")) return *path;
  const fs::path program = executableDirectory();
  std::vector<fs::path> candidates{program / moduleFileName,
                                   (program / ".." / "lib" / moduleFileName).lexically_normal()};
  if (auto library = libraryDirectory()) {
    candidates.push_back(*library / client::moduleFolderName / moduleFileName);
    candidates.push_back(*library / moduleFileName);
  }
  for (const fs::path& candidate : candidates) {
    if (::access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return candidates.front();
}

}  // namespace pelgrin
