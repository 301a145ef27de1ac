// The private places as pelgrind follows them: the settings file (<pelgrin/private_places.h>),
// read at the start and again whenever it changes, so that an edit takes effect without a
// restart. What is wrong with the file is logged in one line, once; the defaults, or the patterns
// that can be used, apply meanwhile.
//
// On the list's thread: made and used there. Borrows the log and the context.
#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <pelgrin/file_watch.h>
#include <pelgrin/private_places.h>

#include "hosts/service/bus_service.h"
#include "hosts/service/glib_handles.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class PlacesFollower {
 public:
  // Follows the settings file at `file`; none: the defaults alone (no home folder to find it).
  PlacesFollower(std::optional<std::filesystem::path> file, Log& log, GMainContext* context);
  PlacesFollower(const PlacesFollower&) = delete;
  PlacesFollower& operator=(const PlacesFollower&) = delete;

  const PrivatePlaces& places() const noexcept { return places_; }
  // Called after each read of the settings that follows a change of the file.
  void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  void load();

  std::optional<std::filesystem::path> file_;
  Log& log_;
  std::optional<FileWatch> watch_;
  Source events_;
  PrivatePlaces places_;
  std::function<void()> changed_;
};

// Refuses another program's Record or RecordFile of a document in a private place (the error
// PrivatePlace, naming the pattern); nothing for the other calls.
std::optional<WriteAnswer> answerPrivateCall(const WriteCall& call, const PrivatePlaces& places);

}  // namespace pelgrin::service
