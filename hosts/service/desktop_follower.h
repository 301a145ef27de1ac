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
#include <vector>

#include <pelgrin/file_watch.h>
#include <pelgrin/recent_list.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"
#include "hosts/service/mirror_mark.h"
#include "hosts/service/recording_policy.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

// How the items of an application's own record become the list's: the document portal's paths
// are kept unseen by the read, and turned into host paths only once new (application_records.h).
struct ItemMapping {
  // Whether the file at a path is turned into another before it is recorded.
  std::function<bool(const std::filesystem::path& path)> deferred;
  // Turns the new items' deferred files into the files they stand for, newest first; leaves out
  // those it cannot turn.
  std::function<void(std::vector<DesktopRecentItem>& items)> map;
  // What a command was recorded as when it was new, as far as known; else the command itself.
  std::function<std::string(const std::string& command)> recordedAs;
};

class DesktopFollower {
 public:
  // Whether the follower watches its record itself, or its owner calls mirror() on a change
  // (one watch for many records).
  enum class Watching { own, byOwner };

  DesktopFollower(RecentList& list, std::filesystem::path record, std::filesystem::path markFile,
                  Log& log, GMainContext* context, Watching watching = Watching::own);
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
  // seen, never recorded. `application`, if any, is counted among each item's applications (an
  // application's own record). Only the one follower that `tells` does tell the policy what it
  // has read and whether it rests. The policy must outlive the follower.
  void obey(RecordingPolicy& policy, std::string application = {}, bool tells = true) {
    policy_ = &policy;
    application_ = std::move(application);
    tellsPolicy_ = tells;
  }
  // Recording may have come on or gone off: mirrors, or rests.
  void recordingChanged() { mirror(); }
  // What was visited before `at` (microseconds) counts as seen, never recorded: a following
  // turned on again records nothing of the time it was off.
  void ignoreVisitsBefore(std::int64_t at) noexcept { ignoredBefore_ = at; }
  // Maps the record's items before they are recorded (an application's record).
  void mapItems(ItemMapping mapping) { mapping_ = std::move(mapping); }
  // Whether some document of the list was taken from the record.
  bool tookAny() const noexcept { return mark_ && !mark_->taken.empty(); }
  // Something failed and waits for another try: a moment when the list was just written is one.
  bool pending() const noexcept { return pending_; }

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  void watch();
  bool loadMark(std::int64_t now);
  void failed();
  void settled();
  bool recordMissing() const;
  std::optional<Refusal> refusalOf(const DesktopRecentItem& item) const;
  bool isDeferred(const DesktopRecentItem& item) const;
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
  std::string application_;  // counted among each item's applications
  bool tellsPolicy_ = true;
  std::int64_t ignoredBefore_ = 0;
  Watching watching_;
  ItemMapping mapping_;
};

}  // namespace pelgrin::service
