// Follows the desktop's record of recent files (recently-used.xbel, which applications rewrite
// whenever they open a document): whenever it changes, the items new beyond the mark
// (mirror_mark.h) are recorded in the list, oldest first so that the newest stays the newest,
// and the mark moves past them. A document forgotten in the list therefore comes back only with
// a newer visit. What the record forgets, the list forgets: a document taken from it that a
// whole, valid read no longer finds there leaves the list (only one taken from the record: the
// mark file remembers which). A record deleted while its folder stays is read as empty; a record
// that cannot be read or parsed, or whose folder is gone, forgets nothing, and neither does the
// first read of another folder moved into the place of the record's.
//
// It lives on the list's thread (list_worker.h): the record and the mark are read there, never
// on the bus's. The record is followed with a FileWatch, which follows its folder through moves
// and its symbolic link to wherever it points, and never makes a folder. What goes wrong (the
// record unreadable, malformed or no regular file; the list or the mark unwritable or
// unreadable) is logged once; what could not be done is tried again on a timer that backs off,
// and at the next event. Borrows the list, the log and the context, which must outlive it.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <pelgrin/file_watch.h>
#include <pelgrin/recent_list.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"
#include "hosts/service/mirror_mark.h"
#include "hosts/service/recording_policy.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class DesktopFollower {
 public:
  DesktopFollower(RecentList& list, std::filesystem::path record, std::filesystem::path markFile,
                  Log& log, GMainContext* context);
  DesktopFollower(const DesktopFollower&) = delete;
  DesktopFollower& operator=(const DesktopFollower&) = delete;

  // Starts watching the record, then mirrors what is new already.
  void start();
  // Mirrors what the record holds beyond the mark.
  void mirror();
  // The newest document was just recorded another way (a call over the bus): it is no longer one
  // taken from the record, and stays when the record forgets it.
  void recordedOtherwise();
  // Asks `policy` about each item, and rests while it says recording is off; what it refuses
  // (visited while recording was off, in a private place, an excluded application) is taken as
  // seen, never recorded. The policy must outlive the follower.
  void obey(RecordingPolicy& policy) noexcept { policy_ = &policy; }
  // Recording may have come on or gone off: mirrors, or rests.
  void recordingChanged() { mirror(); }
  // Something failed and waits for another try: a moment when the list was just written is one.
  bool pending() const noexcept { return pending_; }

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  void watch();
  bool loadMark(std::int64_t now);
  void failed();
  void settled();
  bool recordMissing() const;
  bool recordDeleted() const;
  bool sameFolderAsBefore();
  bool forgetLeftBehind(const std::set<std::string>& inRecord, std::set<std::string>& taken);

  RecentList& list_;
  std::filesystem::path record_;
  std::filesystem::path markFile_;
  Log& log_;
  GMainContext* context_;
  std::optional<FileWatch> watch_;
  Source events_;
  RetryTimer retry_;
  std::optional<Mark> mark_;
  bool markLoaded_ = false;
  bool rebuildMark_ = false;  // the mark was garbage: take what the record holds as seen
  bool markSaved_ = true;     // mark_ is in the mark file
  bool pending_ = false;
  std::optional<std::pair<dev_t, ino_t>> folder_;  // the record's folder at the last read
  RecordingPolicy* policy_ = nullptr;
};

}  // namespace pelgrin::service
