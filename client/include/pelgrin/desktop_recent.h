// The desktop's own record of recent files: the recently-used.xbel file that GTK applications
// keep, read so that a host can take what the desktop already knows into the list. Reading needs
// GLib, which only a plugin of this library (libpelgrin-xbel.so) links; the plugin is loaded by
// the first read and stays loaded, so hosts that never read the record never load GLib.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// The documents the record at `file` (desktopRecentFile() in <pelgrin/locations.h>) holds,
// newest first, as the list would record them: titled by the item's title if it has one, else
// by its file's display name, opened by its URI. At most `count`: the most recently used, one per
// title, items whose local file no longer exists left out. Fails with readFailed when the file
// cannot be read, malformed when it is not a bookmark file, moduleUnusable when the plugin
// cannot be loaded.
PELGRIN_HOST_API Result<std::vector<Document>> readDesktopRecent(const std::filesystem::path& file,
                                                                 std::size_t count = 9);

}  // namespace pelgrin
