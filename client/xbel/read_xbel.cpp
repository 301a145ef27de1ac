// The xbel plugin: the desktop's recently-used file parsed as a stream with GLib's
// GMarkupParseContext, a chunk at a time, keeping only the items the query asks for. Only items
// that name an existing regular file of this machine by a file:// URI are kept, one per title.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "client/file_uri.h"
#include "client/xbel/xbel_plugin.h"

namespace pelgrin::client {
namespace {

struct FreeString {
  void operator()(gchar* text) const noexcept { g_free(text); }
};
struct FreeContext {
  void operator()(GMarkupParseContext* context) const noexcept {
    g_markup_parse_context_free(context);
  }
};
struct FreeTimeZone {
  void operator()(GTimeZone* zone) const noexcept { g_time_zone_unref(zone); }
};
struct FreeDateTime {
  void operator()(GDateTime* time) const noexcept { g_date_time_unref(time); }
};
struct FreeError {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GlibText = std::unique_ptr<gchar, FreeString>;

// The name to show for an item that has no title: its file's display name.
std::string displayName(const std::string& localPath) {
  return GlibText(g_filename_display_basename(localPath.c_str())).get();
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

// The items kept so far: the newest that the query asks for, one per title, each naming an
// existing regular file. Each index holds what the kept items hold, so that an offer costs a
// few lookups however many are kept.
class KeptItems {
 public:
  explicit KeptItems(std::size_t most) : most_(most) {}

  // Whether an item of the time `visited` offered now could be kept: not when the newest `most`
  // are all newer or as new (it would come after them).
  bool mightKeep(std::int64_t visited) const {
    return most_ > 0 && (items_.size() < most_ || std::prev(items_.end())->first.visited < visited);
  }

  // Keeps `item` when it is among the newest `most` and no newer kept item stands for it (one of
  // its URI, or, when its title was given, one of its title), and then only when its file is a
  // regular file (`regularFile`); drops the older items it now stands for.
  void offer(DesktopRecentItem item, bool titleGiven, bool regularFile) {
    const Key key{item.visited, offered_++};
    if (most_ == 0) return;
    if (items_.size() >= most_ && !NewerFirst{}(key, std::prev(items_.end())->first)) return;
    const std::string command = item.document.command;
    const std::string title = item.document.title;
    const auto sameUri = byCommand_.find(command);
    if (sameUri != byCommand_.end() && NewerFirst{}(sameUri->second, key)) return;
    const auto sameTitle = byTitle_.find(title);
    if (titleGiven && sameTitle != byTitle_.end() &&
        NewerFirst{}(*sameTitle->second.begin(), key)) {
      return;
    }
    if (!regularFile) return;
    if (sameUri != byCommand_.end()) erase(sameUri->second);
    if (const auto given = byGivenTitle_.find(title);
        given != byGivenTitle_.end() && NewerFirst{}(key, given->second)) {
      erase(given->second);
    }
    byCommand_[command] = key;
    byTitle_[title].insert(key);
    if (titleGiven) byGivenTitle_[title] = key;
    items_.emplace(key, Kept{std::move(item), titleGiven});
    if (items_.size() > most_) erase(std::prev(items_.end())->first);
  }

  std::vector<DesktopRecentItem> newestFirst() && {
    std::vector<DesktopRecentItem> items;
    items.reserve(items_.size());
    for (auto& [key, kept] : items_) items.push_back(std::move(kept.item));
    return items;
  }

 private:
  // An item's place: by its time, and among items of one time by its place in the record.
  struct Key {
    std::int64_t visited;
    std::uint64_t order;
  };
  struct NewerFirst {
    bool operator()(const Key& a, const Key& b) const noexcept {
      return a.visited != b.visited ? a.visited > b.visited : a.order < b.order;
    }
  };
  struct Kept {
    DesktopRecentItem item;
    bool titleGiven;
  };

  void erase(Key key) {
    const auto at = items_.find(key);
    const Document& document = at->second.item.document;
    byCommand_.erase(document.command);
    const auto titled = byTitle_.find(document.title);
    titled->second.erase(key);
    if (titled->second.empty()) byTitle_.erase(titled);
    if (at->second.titleGiven) byGivenTitle_.erase(document.title);
    items_.erase(at);
  }

  std::size_t most_;
  std::uint64_t offered_ = 0;
  std::map<Key, Kept, NewerFirst> items_;
  std::unordered_map<std::string, Key> byCommand_;
  std::unordered_map<std::string, std::set<Key, NewerFirst>> byTitle_;
  std::unordered_map<std::string, Key> byGivenTitle_;  // the one kept item given each title
};

// The microseconds since the epoch of an ISO 8601 time (UTC when it names no zone).
std::optional<std::int64_t> microseconds(const char* text, GTimeZone* utc) {
  const std::unique_ptr<GDateTime, FreeDateTime> time(g_date_time_new_from_iso8601(text, utc));
  if (!time) return std::nullopt;
  return g_date_time_to_unix(time.get()) * G_USEC_PER_SEC + g_date_time_get_microsecond(time.get());
}

// A record parsed as it is fed: the root must be <xbel>; each <bookmark> in it is an item, with
// its href, its times and its <title>. Everything else is passed over.
class RecordParser {
 public:
  RecordParser(const DesktopRecordQuery& query,
               std::function<std::vector<bool>(const std::vector<std::string>&)> regularFiles)
      : query_(query),
        regularFiles_(std::move(regularFiles)),
        kept_(query.most),
        utc_(g_time_zone_new_utc()),
        context_(g_markup_parse_context_new(&callbacks, G_MARKUP_PREFIX_ERROR_POSITION, this,
                                            nullptr)) {}

  // Parses the next chunk; false once the record turned out malformed or a callback failed.
  bool feed(std::string_view chunk) {
    GError* error = nullptr;
    if (g_markup_parse_context_parse(context_.get(), chunk.data(),
                                     static_cast<gssize>(chunk.size()), &error)) {
      return true;
    }
    error_.reset(error);
    return false;
  }

  // Ends the parse: the items kept, or why there are none.
  void finish(XbelReply& reply) {
    GError* error = nullptr;
    if (!error_ && !g_markup_parse_context_end_parse(context_.get(), &error)) error_.reset(error);
    if (!error_ && !failure_) {
      try {
        offerWaiting();
      } catch (...) {
        failure_ = std::current_exception();
      }
    }
    if (failure_) {
      reply.failure = failure_;
    } else if (error_) {
      reply.error = error_->message;
    } else {
      reply.items = std::move(kept_).newestFirst();
    }
  }

 private:
  // Runs a callback's work; what it throws stops the parse and is kept for the caller.
  template <class Work>
  static void guarded(gpointer self, GError** error, Work work) {
    auto& parser = *static_cast<RecordParser*>(self);
    try {
      work(parser);
    } catch (...) {
      parser.failure_ = std::current_exception();
      g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "stopped");
    }
  }

  static void started(GMarkupParseContext* /*context*/, const gchar* element, const gchar** names,
                      const gchar** values, gpointer self, GError** error) {
    guarded(self, error,
            [&](RecordParser& parser) { parser.start(element, names, values, error); });
  }
  static void ended(GMarkupParseContext* /*context*/, const gchar* /*element*/, gpointer self,
                    GError** error) {
    guarded(self, error, [](RecordParser& parser) { parser.end(); });
  }
  static void text(GMarkupParseContext* /*context*/, const gchar* text, gsize size, gpointer self,
                   GError** error) {
    guarded(self, error, [&](RecordParser& parser) {
      if (parser.inTitle_) parser.bookmark_->title.append(text, size);
    });
  }

  static constexpr GMarkupParser callbacks{&RecordParser::started, &RecordParser::ended,
                                           &RecordParser::text, nullptr, nullptr};

  void start(std::string_view element, const gchar** names, const gchar** values, GError** error) {
    const int level = depth_++;
    if (level == 0 && element != "xbel") {
      g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                  "not a bookmark file: its root is <%.*s>, not <xbel>",
                  static_cast<int>(element.size()), element.data());
    } else if (level == 1 && element == "bookmark") {
      bookmark_ = readBookmark(names, values, error);
    } else if (level == 2 && bookmark_ && element == "title") {
      inTitle_ = true;
    } else if (level > 2 && bookmark_ && isApplication(element)) {
      for (std::size_t i = 0; names[i] != nullptr; ++i) {
        if (std::string_view(names[i]) == "name") bookmark_->applications.emplace_back(values[i]);
      }
    }
  }

  void end() {
    const int level = --depth_;
    if (level == 2) inTitle_ = false;
    if (level == 1 && bookmark_) {
      take(*bookmark_);
      bookmark_.reset();
    }
  }

  struct Bookmark {
    std::string href;
    std::int64_t visited = 0;  // the latest of its times
    std::string title;
    std::vector<std::string> applications;
  };

  // An application that opened the bookmark's file, in its metadata: <bookmark:application>, by
  // whatever prefix its namespace is given.
  static bool isApplication(std::string_view element) {
    const std::size_t colon = element.find(':');
    return (colon == std::string_view::npos ? element : element.substr(colon + 1)) == "application";
  }

  // A bookmark's href and times. Each needs an href and a time, and every time must be one.
  std::optional<Bookmark> readBookmark(const gchar** names, const gchar** values, GError** error) {
    Bookmark bookmark;
    bool hasHref = false;
    bool hasTime = false;
    for (std::size_t i = 0; names[i] != nullptr; ++i) {
      const std::string_view name = names[i];
      if (name == "href") {
        bookmark.href = values[i];
        hasHref = true;
      } else if (name == "added" || name == "modified" || name == "visited") {
        const std::optional<std::int64_t> time = timeOf(values[i]);
        if (!time) {
          g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                      "a bookmark's %s time is no time: \"%s\"", names[i], values[i]);
          return std::nullopt;
        }
        bookmark.visited = hasTime ? std::max(bookmark.visited, *time) : *time;
        hasTime = true;
      }
    }
    if (!hasHref || !hasTime) {
      g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_MISSING_ATTRIBUTE,
                          hasHref ? "a bookmark without a time" : "a bookmark without an href");
      return std::nullopt;
    }
    return bookmark;
  }

  // The time `text` gives. A writer mostly gives an item's three times alike, and parsing one
  // costs more than the rest of an item: the last one parsed is remembered.
  std::optional<std::int64_t> timeOf(const char* text) {
    if (lastTimeText_ != text) {
      lastTime_ = microseconds(text, utc_.get());
      lastTimeText_ = text;
    }
    return lastTime_;
  }

  // Shows a bookmark of a local file to the query, and offers it to the kept items.
  void take(Bookmark& bookmark) {
    const std::optional<std::string> path = localFilePath(bookmark.href);
    if (!path) return;
    const bool titleGiven = !bookmark.title.empty();
    DesktopRecentItem item{Document{titleGiven ? std::move(bookmark.title) : displayName(*path),
                                    std::move(bookmark.href)},
                           bookmark.visited, std::move(bookmark.applications)};
    if (query_.wanted && !query_.wanted(item)) return;
    if (!kept_.mightKeep(item.visited)) return;
    waiting_.push_back(Waiting{std::move(item), titleGiven, *path});
    if (waiting_.size() >= batchSize) offerWaiting();
  }

  // Looks at the waiting items' files together, then offers them in the record's order.
  void offerWaiting() {
    if (waiting_.empty()) return;
    std::vector<std::string> paths;
    paths.reserve(waiting_.size());
    for (const Waiting& waiting : waiting_) paths.push_back(waiting.localPath);
    const std::vector<bool> regular = regularFiles_(paths);
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
      kept_.offer(std::move(waiting_[i].item), waiting_[i].titleGiven,
                  i < regular.size() && regular[i]);
    }
    waiting_.clear();
  }

  // Items whose files are looked at together: the most a read holds besides what it keeps.
  static constexpr std::size_t batchSize = 256;
  struct Waiting {
    DesktopRecentItem item;
    bool titleGiven;
    std::string localPath;
  };

  const DesktopRecordQuery& query_;
  std::function<std::vector<bool>(const std::vector<std::string>&)> regularFiles_;
  KeptItems kept_;
  std::vector<Waiting> waiting_;  // offered in turn once their files were looked at
  std::unique_ptr<GTimeZone, FreeTimeZone> utc_;
  std::unique_ptr<GMarkupParseContext, FreeContext> context_;
  int depth_ = 0;                     // elements open
  std::optional<Bookmark> bookmark_;  // the bookmark open, a child of the root
  bool inTitle_ = false;              // in the open bookmark's <title>
  std::string lastTimeText_;
  std::optional<std::int64_t> lastTime_;
  std::unique_ptr<GError, FreeError> error_;
  std::exception_ptr failure_;
};

void readItems(const XbelRequest& request, XbelReply& reply) {
  const GlibLog log;
  RecordParser parser(*request.query, request.regularFiles);
  if (!request.read([&](std::string_view chunk) { return parser.feed(chunk); })) return;
  parser.finish(reply);
  if (!reply.failure && reply.error.empty() && !log.first().empty()) {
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
  } catch (...) {
    reply->items.clear();
    reply->failure = std::current_exception();
  }
}
