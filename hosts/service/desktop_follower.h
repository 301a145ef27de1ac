// Follows the desktop's record of recent files (recently-used.xbel, which applications rewrite
// whenever they open a document): whenever it changes, the items visited after the mark are
// recorded in the list, oldest first so that the newest stays the newest, and the mark moves
// to the latest of them. A document forgotten in the list therefore comes back only with a
// newer visit.
//
// The record's folder is watched with inotify (applications replace the file by rename), from
// the GLib main loop; nothing is polled. What goes wrong (the record missing, unreadable,
// malformed or no regular file; the list or the mark unwritable) is logged once, and what could
// not be written is tried again by the next mirror(). Borrows the list and the log.
#pragma once

#include <filesystem>
#include <string>

#include <pelgrin/recent_list.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/mirror_mark.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class DesktopFollower {
 public:
  DesktopFollower(RecentList& list, std::filesystem::path record, std::filesystem::path markFile,
                  Log& log);
  DesktopFollower(const DesktopFollower&) = delete;
  DesktopFollower& operator=(const DesktopFollower&) = delete;
  ~DesktopFollower();

  // Starts watching the record's folder (made when missing), then mirrors what is new already.
  void start();
  // Mirrors what the record holds beyond the mark.
  void mirror();
  // An earlier mirror failed to write and waits for the next chance.
  bool pending() const noexcept { return pending_; }

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  void watchFolder();
  bool recordChanged();

  RecentList& list_;
  std::filesystem::path record_;
  std::filesystem::path markFile_;
  Log& log_;
  Mark mark_;
  bool markRead_ = false;
  bool markSaved_ = true;  // mark_ is in the mark file
  bool pending_ = false;
  bool listFailed_ = false;  // the last write of the list failed
  int inotify_ = -1;
  int folderWatch_ = -1;
  Source source_;
};

}  // namespace pelgrin::service
