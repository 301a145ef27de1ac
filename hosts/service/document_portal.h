// The document portal as pelgrind asks it: a sandboxed application given a document through the
// portal records it by the portal's path (/run/user/UID/doc/DOC-ID/NAME), which means nothing
// outside the sandbox; org.freedesktop.portal.Documents on the session bus gives the file's
// path on the host (GetHostPaths where the interface's version has it, else Info).
//
// The portal is asked, never started: an item is new when a running application wrote it, and
// an application that holds a portal's path has the portal running; starting it would mount a
// file system in the session from a background service.
//
// Asked on the list's thread, only for the new items of a read (nine at most), each call within
// a bound, so that a portal that hangs delays the list by that bound and no more. An item whose
// document the portal does not know, or that cannot be asked (not running, an error), is left
// out, never recorded as a path that opens nothing; it is logged once.
//
// What each portal path was recorded as is remembered, also in a small file beside the list
// (pelgrind-portal.state), so that a record read again after a restart is matched with the list
// without asking again. Borrows the connection and the log. One thread at a time.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/desktop_recent.h>

#include "hosts/service/service_log.h"

namespace pelgrin::service {

inline constexpr const char* portalStateFileName = "pelgrind-portal.state";

class DocumentPortal {
 public:
  DocumentPortal(GDBusConnection* connection, Log& log, std::filesystem::path stateFile,
                 std::chrono::milliseconds bound = std::chrono::seconds(2));

  // Whether `path` is one of the portal's paths.
  static bool isPortalPath(const std::filesystem::path& path);
  // Turns the portal paths of `items` into the files they stand for on the host; leaves out
  // those it cannot, and those whose file is not there.
  void map(std::vector<DesktopRecentItem>& items);
  // What `command` was recorded as, when it was a portal path turned before; else `command`.
  std::string recordedAs(const std::string& command);

 private:
  // The host paths of the documents with `ids`, as far as the portal gives them.
  std::map<std::string, std::filesystem::path> hostPaths(const std::vector<std::string>& ids);
  std::optional<std::uint32_t> version();
  void remember(const std::string& command, const std::string& recorded);
  void loadState();
  void saveState();

  GDBusConnection* connection_;
  Log& log_;
  std::filesystem::path stateFile_;
  int bound_;
  bool loaded_ = false;
  std::map<std::string, std::string> recorded_;  // portal command -> the command recorded
  std::deque<std::string> order_;                // the portal commands, oldest first
};

}  // namespace pelgrin::service
