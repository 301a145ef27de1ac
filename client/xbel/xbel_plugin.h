// The seam between libpelgrin-host and its xbel plugin, libpelgrin-xbel.so: the one part of the
// client library that needs GLib (its bookmark-file parser). The host library loads the plugin
// only when a desktop record is read, so that hosts and commands that never import never load
// GLib. Both sides are built together, so they share these C++ types; the one export has C
// linkage only so that it is found by a plain name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/desktop_recent.h>

namespace pelgrin::client {

struct XbelRequest {
  std::string_view text;  // the whole file
};

struct XbelReply {
  std::vector<DesktopRecentItem> items;  // newest first
  std::string error;                     // why the text was not read; empty when it was
};

// Reads the bookmarks of `request.text`, newest first, one per title, items whose local file no
// longer exists left out. Never throws.
using ReadXbel = void (*)(const XbelRequest* request, XbelReply* reply);

inline constexpr const char* readXbelName = "pelgrinReadXbel";
inline constexpr const char* xbelPluginName = "libpelgrin-xbel.so";

}  // namespace pelgrin::client
