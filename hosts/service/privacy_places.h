// The private places as pelgrind follows them: the settings file (<pelgrin/private_places.h>),
// read at the start and again whenever it changes, so that an edit takes effect without a
// restart. What is wrong with the file is logged in one line, once; the defaults, or the patterns
// that can be used, apply meanwhile. A file that cannot be used at all is a reason recording is
// off (unusableReason) until it is fixed.
//
// On the list's thread: made and used there. Borrows the log and the context.
#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <pelgrin/file_watch.h>
#include <pelgrin/private_places.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class PlacesFollower {
 public:
  // Follows the settings file at `file`; none: the defaults alone (no home folder to find it).
  // `changed` hears every later read of it.
  PlacesFollower(std::optional<std::filesystem::path> file, Log& log, GMainContext* context,
                 std::function<void()> changed = {});
  PlacesFollower(const PlacesFollower&) = delete;
  PlacesFollower& operator=(const PlacesFollower&) = delete;

  const PrivatePlaces& places() const noexcept { return places_; }
  // Why automatic recording is off for the settings file's sake, naming the file, if it is.
  const std::optional<std::string>& unusableReason() const noexcept { return places_.unusable(); }

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  void load(bool tell);

  std::optional<std::filesystem::path> file_;
  Log& log_;
  std::function<void()> changed_;
  std::optional<FileWatch> watch_;
  Source events_;
  PrivatePlaces places_;
};

}  // namespace pelgrin::service
