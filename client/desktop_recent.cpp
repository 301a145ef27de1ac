// Reading the desktop's record: the file is read here, so that its errors are ours and name it;
// the parsing is the xbel plugin's, loaded from beside this library.
#include <pelgrin/desktop_recent.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "client/calls.h"
#include "client/module.h"
#include "client/xbel/xbel_plugin.h"
#include "hostplatform/services/whole_file.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

// The record is a few hundred kilobytes; years of use without a trim make tens of megabytes.
constexpr std::size_t recordCap = std::size_t{256} << 20;

// The file's bytes. A pipe is read too (a shell's `<(...)`), but no device, directory, named pipe
// without a writer, or more than the cap.
std::string wholeFile(const fs::path& file) {
  std::string text;
  std::optional<host::durable::IoError> error;
  try {
    error = host::files::readWholeFile(file, {.cap = recordCap, .pipes = true}, text);
  } catch (const std::bad_alloc&) {
    error = host::durable::IoError{ENOMEM, std::strerror(ENOMEM), true};
  }
  if (error) throw Failure(Error{ErrorKind::readFailed, file.string(), error->reason});
  return text;
}

// In the modules' folder beside this library as installed, else beside it (the build tree).
fs::path pluginPath() {
  Dl_info info{};
  const fs::path name = client::xbelPluginName;
  if (::dladdr(reinterpret_cast<const void*>(&readDesktopRecent), &info) == 0 ||
      info.dli_fname == nullptr) {
    return name;
  }
  const fs::path library = fs::path(info.dli_fname).parent_path();
  const fs::path installed = library / client::moduleFolderName / name;
  std::error_code error;
  return fs::exists(installed, error) ? installed : library / name;
}

// The plugin's reader, loaded by the first call and kept.
client::ReadXbel xbelReader() {
  static client::ReadXbel reader = nullptr;
  if (reader == nullptr) {
    const fs::path path = pluginPath();
    auto* found = reinterpret_cast<client::ReadXbel>(
        ::dlsym(client::openLibrary(path), client::readXbelName));
    if (found == nullptr) {
      throw Failure(Error{ErrorKind::moduleUnusable, path.string(), "not the xbel plugin"});
    }
    reader = found;
  }
  return reader;
}

}  // namespace

Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(const fs::path& file) {
  return client::runCall([&] {
    const std::string text = wholeFile(file);
    const client::XbelRequest request{text};
    client::XbelReply reply;
    xbelReader()(&request, &reply);
    if (!reply.error.empty()) {
      throw Failure(Error{ErrorKind::malformed, file.string(), std::move(reply.error)});
    }
    return std::move(reply.items);
  });
}

Result<std::vector<Document>> readDesktopRecent(const fs::path& file, std::size_t count) {
  return client::runCall([&] {
    std::vector<DesktopRecentItem> items = readDesktopRecentItems(file).value();
    items.resize(std::min(count, items.size()));
    std::vector<Document> documents;
    documents.reserve(items.size());
    for (DesktopRecentItem& item : items) documents.push_back(std::move(item.document));
    return documents;
  });
}

}  // namespace pelgrin
