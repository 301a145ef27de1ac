// The xbel plugin: the desktop's recently-used file read with GLib's GBookmarkFile.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <set>

#include "client/xbel/xbel_plugin.h"

namespace pelgrin::client {
namespace {

struct FreeBookmarks {
  void operator()(GBookmarkFile* file) const noexcept { g_bookmark_file_free(file); }
};
struct FreeStrings {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
struct FreeString {
  void operator()(gchar* text) const noexcept { g_free(text); }
};
using GlibText = std::unique_ptr<gchar, FreeString>;

std::int64_t microseconds(GDateTime* time) {
  if (time == nullptr) return 0;
  return g_date_time_to_unix(time) * G_USEC_PER_SEC + g_date_time_get_microsecond(time);
}

// When the item was last used: the latest of its times, whichever applications set.
std::int64_t lastUsed(GBookmarkFile* file, const char* uri) {
  return std::max({microseconds(g_bookmark_file_get_added_date_time(file, uri, nullptr)),
                   microseconds(g_bookmark_file_get_modified_date_time(file, uri, nullptr)),
                   microseconds(g_bookmark_file_get_visited_date_time(file, uri, nullptr))});
}

bool gone(const char* localPath) {
  struct stat status {};
  return ::stat(localPath, &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The name to show for an item that has no title: its file's display name, or for another
// scheme the last segment of the URI, unescaped; the URI itself when neither gives a name.
std::string displayName(const char* uri, const gchar* localPath) {
  if (localPath != nullptr) return GlibText(g_filename_display_basename(localPath)).get();
  std::string_view path(uri);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::string segment(path.substr(path.rfind('/') + 1));
  const GlibText unescaped(g_uri_unescape_string(segment.c_str(), nullptr));
  if (!unescaped || *unescaped == '\0') return uri;
  return GlibText(g_utf8_make_valid(unescaped.get(), -1)).get();
}

void readItems(const XbelRequest& request, XbelReply& reply) {
  const std::unique_ptr<GBookmarkFile, FreeBookmarks> file(g_bookmark_file_new());
  GError* error = nullptr;
  if (!g_bookmark_file_load_from_data(file.get(), request.text.data(), request.text.size(),
                                      &error)) {
    reply.error = error->message;
    g_error_free(error);
    return;
  }
  gsize count = 0;
  const std::unique_ptr<gchar*, FreeStrings> uris(g_bookmark_file_get_uris(file.get(), &count));
  std::vector<DesktopRecentItem> items;
  for (gsize i = 0; i < count; ++i) {
    const char* uri = uris.get()[i];
    const GlibText localPath(g_filename_from_uri(uri, nullptr, nullptr));
    if (localPath && gone(localPath.get())) continue;
    const GlibText title(g_bookmark_file_get_title(file.get(), uri, nullptr));
    items.push_back(
        DesktopRecentItem{Document{title && *title != '\0' ? std::string(title.get())
                                                           : displayName(uri, localPath.get()),
                                   uri},
                          lastUsed(file.get(), uri)});
  }
  std::stable_sort(
      items.begin(), items.end(),
      [](const DesktopRecentItem& a, const DesktopRecentItem& b) { return a.visited > b.visited; });
  // Titles are the list's keys: of several items with one title, the most recent stands for all.
  std::set<std::string> titles;
  for (DesktopRecentItem& item : items) {
    if (titles.insert(item.document.title).second) reply.items.push_back(std::move(item));
  }
}

}  // namespace
}  // namespace pelgrin::client

extern "C" __attribute__((visibility("default"))) void pelgrinReadXbel(
    const pelgrin::client::XbelRequest* request, pelgrin::client::XbelReply* reply) {
  try {
    pelgrin::client::readItems(*request, *reply);
  } catch (const std::bad_alloc&) {
    reply->items.clear();
    reply->error = "out of memory";
  }
}
