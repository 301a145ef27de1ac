// The desktop's own record of recent files: the recently-used.xbel file that GTK applications
// keep, read so that a host can take what the desktop already knows into the list. Reading needs
// GLib, which only a plugin of this library (libpelgrin-xbel.so) links; the plugin is loaded by
// the first read and stays loaded, so hosts that never read the record never load GLib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// One item of the record, as the list would record it.
struct DesktopRecentItem {
  Document document;
  std::int64_t visited = 0;  // the latest of the item's added, modified and visited times,
                             // microseconds since the epoch
};

// Every item of the record at `file` (desktopRecentFile() in <pelgrin/locations.h>) that the list
// would take, newest first: titled by the item's title if it has one, else by its file's display
// name, opened by its URI; one per title (the most recent stands for the title), items whose
// local file no longer exists left out. Fails with readFailed when the file cannot be read,
// malformed when it is not a bookmark file, moduleUnusable when the plugin cannot be loaded.
PELGRIN_HOST_API Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(
    const std::filesystem::path& file);

// Which items of the record a reader keeps.
struct DesktopRecordQuery {
  // Shown every local item, in the file's order, on the reading thread; only those it accepts
  // are kept. Empty: all are.
  std::function<bool(const DesktopRecentItem&)> wanted;
  std::size_t most = SIZE_MAX;  // only the newest this many of the accepted items are kept
  bool pipes = true;            // whether a pipe is read too; else regular files only
};

PELGRIN_HOST_API Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(
    const std::filesystem::path& file, const DesktopRecordQuery& query);

// The documents of the first `count` items that readDesktopRecentItems gives.
PELGRIN_HOST_API Result<std::vector<Document>> readDesktopRecent(const std::filesystem::path& file,
                                                                 std::size_t count = 9);

}  // namespace pelgrin
