// Resolving the list directory and the component library's path.
#include "hosts/cli/locations.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "hosts/cli/failure.h"

namespace pelgrin::cli {
namespace fs = std::filesystem;

namespace {

// The variable's value, or nothing when it is unset or empty: an empty setting means "not set",
// as the shells' ${VAR:-default} reads it.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string homeDirectory() {
  if (auto home = environment("HOME")) return *home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
    throw Failure("cannot find the home directory: set HOME, PELGRIN_DIR or use --dir");
  }
  return entry->pw_dir;
}

void requireDirectory(const fs::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    throw Failure("cannot use directory " + directory.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw Failure("cannot use directory " + directory.string() + ": " + std::strerror(ENOTDIR));
  }
}

// mkdir -p with mode 0700 for every directory it makes: the list says what someone opened, so
// nobody else should read it.
void makeDirectories(const fs::path& directory) {
  std::vector<fs::path> missing;
  std::error_code unknown;  // a status that cannot be read counts as missing; mkdir says why
  for (fs::path step = directory; !step.empty() && !fs::exists(fs::symlink_status(step, unknown));
       step = step.parent_path()) {
    missing.push_back(step);
    if (step == step.root_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      throw Failure("cannot create directory " + it->string() + ": " + std::strerror(errno));
    }
  }
  requireDirectory(directory);
}

fs::path defaultDirectory() {
  if (auto dir = environment("PELGRIN_DIR")) return *dir;
  // Relative values are invalid under the XDG rules and must be ignored.
  if (auto config = environment("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
    return fs::path(*config) / "pelgrin";
  }
  return fs::path(homeDirectory()) / ".config" / "pelgrin";
}

fs::path absolutePath(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::absolute(path, error);
  if (error) throw Failure("cannot use directory " + path.string() + ": " + error.message());
  return result.lexically_normal();
}

std::string executableDirectory() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

}  // namespace

fs::path listDirectory(const std::optional<std::string>& given) {
  if (given) {
    if (given->empty()) throw Failure("cannot use directory \"\": it names no directory");
    const fs::path directory = absolutePath(*given);
    requireDirectory(directory);
    return directory;
  }
  const fs::path directory = absolutePath(defaultDirectory());
  makeDirectories(directory);
  return directory;
}

std::string libraryPath() {
  if (auto path = environment("PELGRIN_LIBRARY")) return *path;
  const std::string directory = executableDirectory();
  const std::string buildTree = directory + "/libpelgrin.so";
  const std::string installed = directory + "/../lib/libpelgrin.so";
  if (::access(buildTree.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) {
    return installed;
  }
  return buildTree;
}

}  // namespace pelgrin::cli
