// Reading the desktop's record: the file is read here, a chunk at a time, so that its errors are
// ours and name it; the parsing is the xbel plugin's, loaded from beside this library.
#include <pelgrin/desktop_recent.h>

#include <sys/stat.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

#include <pelgrin/document_state.h>

#include "client/calls.h"
#include "client/document_looks.h"
#include "client/module.h"
#include "client/xbel/xbel_plugin.h"
#include "hostplatform/services/whole_file.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

// The record is a few hundred kilobytes; years of use without a trim make tens of megabytes.
constexpr std::size_t recordCap = std::size_t{256} << 20;
constexpr std::size_t chunkSize = 64 * 1024;
// After a read of more than this, the memory that parsing freed is given back to the system.
constexpr std::size_t largeRecord = 16 << 20;

// The looks of one read: each batch of items is looked at together, and all share one bound
// from the first look on, so that a record of many items on stalled drives costs the bound
// once. An item on a drive that is away, or on one that does not answer, is taken as no file.
class ReadLooks {
 public:
  std::vector<bool> regularFiles(const std::vector<std::string>& paths) {
    const auto now = std::chrono::steady_clock::now();
    if (!deadline_) deadline_ = now + stateBound;
    // A later batch still gives a file system that answers a moment.
    const auto deadline = std::max(*deadline_, now + lateBatchWait);
    std::vector<bool> regular;
    regular.reserve(paths.size());
    for (const client::DocumentLook& look : client::lookAtDocuments(paths, deadline)) {
      regular.push_back(look.state == DocumentState::present && look.regularFile);
    }
    return regular;
  }

 private:
  static constexpr std::chrono::milliseconds lateBatchWait{10};
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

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

Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(const fs::path& file,
                                                              const DesktopRecordQuery& query) {
  return client::runCall([&] {
    std::optional<host::durable::IoError> readError;
    std::size_t bytes = 0;
    // A pipe is read too (a shell's `<(...)`) when the query allows it, but no device,
    // directory, named pipe without a writer or a stalled one, or more than the cap.
    const auto read = [&](const client::ChunkSink& sink) {
      const auto counted = [&](std::string_view chunk) {
        bytes += chunk.size();
        return sink(chunk);
      };
      readError = host::files::readInChunks(file, {.cap = recordCap, .pipes = query.pipes},
                                            chunkSize, counted);
      return !readError;
    };
    ReadLooks looks;
    // What the query keeps unseen (a path that means something only elsewhere) is taken as it
    // is; the rest is looked at in batches under one bound.
    const auto regularFiles = [&](const std::vector<std::string>& paths) {
      if (!query.keptUnseen) return looks.regularFiles(paths);
      std::vector<std::string> looked;
      for (const std::string& path : paths) {
        if (!query.keptUnseen(path)) looked.push_back(path);
      }
      const std::vector<bool> found = looks.regularFiles(looked);
      std::vector<bool> regular;
      regular.reserve(paths.size());
      std::size_t next = 0;
      for (const std::string& path : paths) {
        regular.push_back(query.keptUnseen(path) || found[next++]);
      }
      return regular;
    };
    const client::XbelRequest request{read, &query, regularFiles};
    client::XbelReply reply;
    xbelReader()(&request, &reply);
    if (bytes > largeRecord) ::malloc_trim(0);
    if (reply.failure) std::rethrow_exception(reply.failure);
    if (readError) throw Failure(Error{ErrorKind::readFailed, file.string(), readError->reason});
    if (!reply.error.empty()) {
      throw Failure(Error{ErrorKind::malformed, file.string(), std::move(reply.error)});
    }
    return std::move(reply.items);
  });
}

Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(const fs::path& file) {
  return readDesktopRecentItems(file, DesktopRecordQuery{});
}

Result<std::vector<Document>> readDesktopRecent(const fs::path& file, std::size_t count) {
  return client::runCall([&] {
    DesktopRecordQuery query;
    query.most = count;
    std::vector<DesktopRecentItem> items = readDesktopRecentItems(file, query).value();
    std::vector<Document> documents;
    documents.reserve(items.size());
    for (DesktopRecentItem& item : items) documents.push_back(std::move(item.document));
    return documents;
  });
}

}  // namespace pelgrin
