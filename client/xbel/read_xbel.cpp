// The xbel plugin: the desktop's recently-used file read with GLib's GBookmarkFile. Only items
// that name an existing regular file of this machine by a file:// URI are taken.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "client/file_uri.h"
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

// The path of the existing regular file that a file:// URI of this machine names; nothing for
// any other URI or a path that names no regular file.
std::optional<std::string> localFile(const char* uri) {
  std::optional<std::string> path = localFilePath(uri);
  struct stat status {};
  if (!path || ::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return path;
}

// GLib's messages while the plugin runs it: the first is kept as the reason the file was not
// read, and none reaches standard error, or ends the process under G_DEBUG=fatal-warnings.
class GlibLog {
 public:
  GlibLog()
      : handler_(g_log_set_handler("GLib", allLevels, &GlibLog::heard, this)),
        fatal_(g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK))) {}
  GlibLog(const GlibLog&) = delete;
  GlibLog& operator=(const GlibLog&) = delete;
  ~GlibLog() {
    g_log_set_always_fatal(fatal_);
    g_log_remove_handler("GLib", handler_);
  }

  const std::string& first() const noexcept { return first_; }

 private:
  static constexpr auto allLevels =
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

  static void heard(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                    gpointer self) {
    auto& log = *static_cast<GlibLog*>(self);
    if (!log.first_.empty() || message == nullptr) return;
    try {
      log.first_ = message;
    } catch (const std::bad_alloc&) {
      // The message is lost; the read goes on without it.
    }
  }

  guint handler_;
  GLogLevelFlags fatal_;
  std::string first_;
};

// The name to show for an item that has no title: its file's display name.
std::string displayName(const gchar* localPath) {
  return GlibText(g_filename_display_basename(localPath)).get();
}

void readItems(const XbelRequest& request, XbelReply& reply) {
  const GlibLog log;
  const std::unique_ptr<GBookmarkFile, FreeBookmarks> file(g_bookmark_file_new());
  GError* error = nullptr;
  if (!g_bookmark_file_load_from_data(file.get(), request.text.data(), request.text.size(),
                                      &error)) {
    reply.error = error->message;
    g_error_free(error);
    return;
  }
  if (!log.first().empty()) {
    reply.error = log.first();
    return;
  }
  gsize count = 0;
  const std::unique_ptr<gchar*, FreeStrings> uris(g_bookmark_file_get_uris(file.get(), &count));
  std::vector<DesktopRecentItem> items;
  std::set<std::string> givenTitle;  // the URIs of items that the record gives a title
  for (gsize i = 0; i < count; ++i) {
    const char* uri = uris.get()[i];
    const std::optional<std::string> localPath = localFile(uri);
    if (!localPath) continue;
    const GlibText title(g_bookmark_file_get_title(file.get(), uri, nullptr));
    if (title && *title != '\0') givenTitle.insert(uri);
    items.push_back(DesktopRecentItem{
        Document{title && *title != '\0' ? std::string(title.get()) : displayName(localPath->c_str()),
                 uri},
        lastUsed(file.get(), uri)});
  }
  std::stable_sort(
      items.begin(), items.end(),
      [](const DesktopRecentItem& a, const DesktopRecentItem& b) { return a.visited > b.visited; });
  // Titles are the list's keys: of several items given one title, the most recent stands for
  // all. Files named by their own names stay apart: recording tells their titles apart.
  std::set<std::string> titles;
  for (DesktopRecentItem& item : items) {
    const bool first = titles.insert(item.document.title).second;
    if (first || !givenTitle.contains(item.document.command)) {
      reply.items.push_back(std::move(item));
    }
  }
  if (!log.first().empty()) {
    reply.items.clear();
    reply.error = log.first();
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
  } catch (const std::exception& error) {
    reply->items.clear();
    reply->error = error.what();
  }
}
