// The list as pelgrind serves it, on the list's thread (list_worker.h): the RecentList, which
// only that thread touches; the writes of the bus's calls; and the view that List answers from,
// published again after every change, whoever made it, before that change is told as Changed.
// Borrows the view, the log and the context; `tellChanged` is called on the list's thread.
#pragma once

#include <glib.h>

#include <functional>

#include <pelgrin/recent_list.h>

#include "hosts/service/bus_service.h"
#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"
#include "hosts/service/search_provider.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class ServedList {
 public:
  ServedList(RecentList list, ListView& view, Log& log, ListWorker& worker);
  ServedList(const ServedList&) = delete;
  ServedList& operator=(const ServedList&) = delete;
  ~ServedList();

  // Hears the list's changes, watches it for other writers' and publishes the first view. On
  // the list's thread, like everything here.
  void start(std::function<void()> tellChanged);
  RecentList& list() noexcept { return list_; }
  // Publishes every view to the searches' view too (search_provider.h), which must outlive this.
  void alsoPublishTo(SearchView& searchView) noexcept { searchView_ = &searchView; }

  // Carries out a write call of the bus (Record, RecordFile, Forget, Clear).
  Result<void> write(const WriteCall& call);
  // Forgets every document whose file lies in `folder` (an absolute path or a file:// URI of
  // this host) or below it, giving how many; unusableDocument for a folder named otherwise.
  Result<std::uint32_t> forgetUnder(const std::string& folder);
  // When the list changed since the last view: publishes it again and tells the change.
  void settle();

 private:
  static gboolean onListEvents(gint fd, GIOCondition condition, gpointer self);
  void hear();
  void publish();

  RecentList list_;
  ListView& view_;
  SearchView* searchView_ = nullptr;
  Log& log_;
  ListWorker& worker_;
  std::function<void()> tellChanged_;
  Source listEvents_;
  bool hearing_ = false;
  bool changed_ = false;
};

// The document a RecordFile call names: a regular file, by an absolute path or a file:// URI of
// this host. Anything else is refused: unusableDocument for what names no local file that way
// (the service's working directory is not the caller's), fileUnusable for a file that is
// missing, out of reach or no regular file.
Result<Document> recordableFile(const std::string& pathOrUri);

}  // namespace pelgrin::service
