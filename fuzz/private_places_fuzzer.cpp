// Any text taken as a settings file of private places gives private places without failing,
// and every problem it reports names the file; the places then answer for any path and command,
// the input's own lines among them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/private_places.h>
#include <pelgrin/small_file.h>

#include "client/file_uri.h"
#include "client/mount_table.h"
#include "client/user_folders.h"

// What the parser calls of the rest of the client library, plainly: a fixed home and data
// folder, a file's path as the one decoder gives it, no file read (the text is the input), and
// no mount table, so that no link is looked at.
namespace pelgrin {
namespace client {
std::vector<Mount> readMountTable() {
  return {};
}
const Mount* mountOf(const std::vector<Mount>&, std::string_view) {
  return nullptr;
}
bool mayStall(std::string_view) {
  return true;
}
std::optional<std::string> unmountedDriveFolder(const std::vector<Mount>&, std::string_view) {
  return std::nullopt;
}
Result<std::filesystem::path> homeDirectory() {
  return std::filesystem::path("/home/u");
}
Result<std::filesystem::path> dataDirectory() {
  return std::filesystem::path("/home/u/.local/share");
}
}  // namespace client

std::optional<std::filesystem::path> localFileOf(std::string_view pathOrUri) {
  if (pathOrUri.starts_with('/')) return std::filesystem::path(pathOrUri);
  std::optional<std::string> path = client::localFilePath(pathOrUri);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

Result<std::optional<std::string>> readSmallFile(const std::filesystem::path&, std::size_t) {
  return std::optional<std::string>();
}
}  // namespace pelgrin

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const pelgrin::PrivatePlaces places =
      pelgrin::PrivatePlaces::fromText(text, "fuzz.conf", problems);
  for (const std::string& problem : problems) require(problem.starts_with("fuzz.conf"));

  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    (void)places.matchPath("/" + line);
    (void)places.matchCommand(line);
    (void)pelgrin::isUnder("/" + line, "/home/u");
    const std::vector<std::filesystem::path> folders{"/home/u"};
    (void)pelgrin::liesUnder(line, folders);
  }
  return 0;
}
