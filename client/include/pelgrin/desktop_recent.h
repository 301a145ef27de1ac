// The desktop's own record of recent files: the recently-used.xbel file that GTK applications
// keep, read so that a host can take what the desktop already knows into the list. Reading needs
// GLib, which only a plugin of this library (libpelgrin-xbel.so) links; the plugin is loaded by
// the first read and stays loaded, so hosts that never read the record never load GLib. The
// record is parsed as a stream, a chunk at a time, keeping only the items asked for: a record of
// hundreds of megabytes costs little memory. The functions may run on any one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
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
  std::vector<std::string> applications{};  // the names of the applications that opened it
};

// Which items of the record a read keeps.
struct DesktopRecordQuery {
  // Shown every item of the record that names a file of this machine by a file:// URI, in the
  // record's order, on the reading thread, whether or not its file exists; only the items it
  // accepts are kept. Empty: all are.
  std::function<bool(const DesktopRecentItem&)> wanted{};
  // Keep only the newest `most` of the accepted items whose file exists.
  std::size_t most = std::numeric_limits<std::size_t>::max();
  // Whether a pipe is read (a shell's `<(...)`), waiting a few seconds at most for each of its
  // chunks; false: a regular file only.
  bool pipes = true;
  // Paths kept without a look on disk, whether or not a file is there: those the caller turns
  // into other paths first (a sandbox's document portal paths). Empty: none.
  std::function<bool(const std::string& path)> keptUnseen{};
};

// The items of the record at `file` (desktopRecentFile() in <pelgrin/locations.h>) that the list
// would take and `query` keeps, newest first: titled by the item's title if it has one, else by
// its file's display name, opened by its URI; one per title (the most recent stands for the
// title; files titled by their own names stay apart), items whose local file is not an existing
// regular file left out. A file of more than 256 MiB is refused. Fails with readFailed when the
// file cannot be read (missing, not a regular file or pipe, a pipe that stalls), malformed when
// it is not a whole, well-formed bookmark file, moduleUnusable when the plugin cannot be loaded.
PELGRIN_HOST_API Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(
    const std::filesystem::path& file, const DesktopRecordQuery& query);
// Every item, as the query that keeps all of them gives it.
PELGRIN_HOST_API Result<std::vector<DesktopRecentItem>> readDesktopRecentItems(
    const std::filesystem::path& file);

// The documents of the first `count` items that readDesktopRecentItems gives.
PELGRIN_HOST_API Result<std::vector<Document>> readDesktopRecent(const std::filesystem::path& file,
                                                                 std::size_t count = 9);

}  // namespace pelgrin
