// Finding the applications' records, and reading a portal's path, with std::filesystem alone.
#include <pelgrin/application_records.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "client/calls.h"
#include "client/user_folders.h"

namespace pelgrin {
namespace fs = std::filesystem;

Result<std::vector<SandboxLayout>> sandboxLayouts() {
  return client::runCall([] {
    const fs::path home = client::homeDirectory().value();
    return std::vector<SandboxLayout>{
        {SandboxKind::appFolder, home / ".var" / "app", fs::path("data") / "recently-used.xbel"},
        {SandboxKind::snap, home / "snap",
         fs::path("current") / ".local" / "share" / "recently-used.xbel"}};
  });
}

bool isApplicationId(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

std::vector<ApplicationRecord> applicationRecords(std::size_t most) {
  std::vector<ApplicationRecord> records;
  Result<std::vector<SandboxLayout>> layouts = sandboxLayouts();
  if (!layouts) return records;
  for (const SandboxLayout& layout : *layouts) {
    std::error_code error;
    fs::directory_iterator folder(layout.applications, error);
    for (; !error && folder != fs::directory_iterator(); folder.increment(error)) {
      const std::string name = folder->path().filename().string();
      if (!isApplicationId(name)) continue;
      const fs::path file = folder->path() / layout.inside;
      std::error_code missing;
      if (!fs::exists(file, missing)) continue;
      if (records.size() >= most) return records;
      records.push_back({layout.kind, name, file});
    }
  }
  return records;
}

namespace {

// How many of `parts` name $XDG_RUNTIME_DIR/doc, where the portal mounts its files on the host,
// when they begin with it.
std::optional<std::size_t> runtimeDocPrefix(const std::vector<std::string>& parts) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  std::size_t at = 0;
  for (const fs::path& part : (fs::path(runtime) / "doc").lexically_normal()) {
    if (part == "/" || part.empty()) continue;
    if (at >= parts.size() || parts[at] != part.string()) return std::nullopt;
    ++at;
  }
  return at;
}

}  // namespace

std::optional<PortalDocument> portalDocument(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.lexically_normal()) {
    if (part != "/" && !part.empty()) parts.push_back(part.string());
  }
  std::size_t at = 0;
  const std::string uid = std::to_string(::getuid());
  if (parts.size() > 3 && parts[0] == "run" && parts[1] == "user" && parts[2] == uid &&
      parts[3] == "doc") {
    at = 4;
  } else if (parts.size() > 2 && parts[0] == "run" && parts[1] == "flatpak" && parts[2] == "doc") {
    at = 3;
  } else if (const std::optional<std::size_t> runtime = runtimeDocPrefix(parts)) {
    at = *runtime;
  } else {
    return std::nullopt;
  }
  if (parts.size() > at && parts[at] == "by-app") at += 2;
  // The id, then at least the document's name.
  if (parts.size() < at + 2 || !isApplicationId(parts[at])) return std::nullopt;
  PortalDocument document{parts[at], {}};
  for (std::size_t i = at + 1; i < parts.size(); ++i) document.rest /= parts[i];
  return document;
}

}  // namespace pelgrin
