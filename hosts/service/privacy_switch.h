// The desktop's own switch for recent files, as pelgrind obeys it: GNOME's
// org.gnome.desktop.privacy remember-recent-files (false: off) and recent-files-max-age (0: off),
// read through GSettings where that schema is installed, and KDE's [RecentDocuments]
// UseRecent=false in kdeglobals ($XDG_CONFIG_HOME). Either one off is off. Both are followed
// live: GSettings' changed signal, and a FileWatch on kdeglobals.
//
// It lives on the list's thread (list_worker.h): made there, so that GSettings tells its changes
// in that thread's context, and `changed` is called there. Borrows the log and the context.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pelgrin/file_watch.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class DesktopSwitch {
 public:
  // Reads both switches and starts following them; `changed` hears every later change of
  // offReason().
  DesktopSwitch(std::filesystem::path kdeGlobals, Log& log, GMainContext* context,
                std::function<void()> changed);
  DesktopSwitch(const DesktopSwitch&) = delete;
  DesktopSwitch& operator=(const DesktopSwitch&) = delete;
  ~DesktopSwitch();

  // Why recording is off ("the desktop's setting ... is off"), or nothing while it is on.
  const std::optional<std::string>& offReason() const noexcept { return offReason_; }

 private:
  static void onSettingChanged(GSettings* settings, const gchar* key, gpointer self);
  static gboolean onKdeEvents(gint fd, GIOCondition condition, gpointer self);
  void update(bool tell = true);

  std::filesystem::path kdeGlobals_;
  Log& log_;
  std::function<void()> changed_;
  std::unique_ptr<GSettings, UnrefObject> settings_;
  gulong settingsHandler_ = 0;
  std::optional<FileWatch> kdeWatch_;
  Source kdeEvents_;
  std::optional<std::string> offReason_;
};

// Whether the text of a kdeglobals file switches recent documents off: [RecentDocuments]
// UseRecent=false (a key of a locale or with flags, UseRecent[$i], counts too).
bool kdeRecentOff(std::string_view kdeGlobals);

// Where kdeglobals is: $XDG_CONFIG_HOME, else ~/.config; nothing without either.
std::optional<std::filesystem::path> kdeGlobalsFile();

}  // namespace pelgrin::service
