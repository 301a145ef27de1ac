// Reading the desktop's record: the file is read here, so that its errors are ours and name it;
// the parsing is the xbel plugin's, loaded from beside this library.
#include <pelgrin/desktop_recent.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/calls.h"
#include "client/descriptor.h"
#include "client/module.h"
#include "client/xbel/xbel_plugin.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

Failure readFailure(const fs::path& file, int code) {
  return Failure(Error{ErrorKind::readFailed, file.string(), std::strerror(code)});
}

std::string wholeFile(const fs::path& file) {
  const client::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw readFailure(file, errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw readFailure(file, errno);
    if (count == 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

fs::path pluginPath() {
  Dl_info info{};
  const fs::path name = client::xbelPluginName;
  if (::dladdr(reinterpret_cast<const void*>(&readDesktopRecent), &info) == 0 ||
      info.dli_fname == nullptr) {
    return name;
  }
  return fs::path(info.dli_fname).parent_path() / name;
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
