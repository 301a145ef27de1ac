// A pause of recording as pelgrind follows it: the pause file beside the list
// (<pelgrin/recording_pause.h>), which `pelgrin pause` and the bus's Pause write, watched with a
// FileWatch. Whether it is in force is read from the wall clock whenever it is asked; an alarm of
// the wall clock at its end (wall_clock_alarm.h) only wakes pelgrind to tell that it ended, and
// may be late (a suspend, a busy machine) without a visit after the end being taken for one
// inside it.
//
// On the list's thread: made there, and `changed` is called there. Borrows the log and the
// context.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <pelgrin/error.h>
#include <pelgrin/file_watch.h>
#include <pelgrin/recording_pause.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/service_log.h"
#include "hosts/service/wall_clock_alarm.h"

namespace pelgrin::service {

class PauseFollower {
 public:
  PauseFollower(std::filesystem::path directory, Log& log, GMainContext* context,
                std::function<void()> changed);
  PauseFollower(const PauseFollower&) = delete;
  PauseFollower& operator=(const PauseFollower&) = delete;

  // The pause in force at `now` (seconds since the epoch), if any.
  std::optional<RecordingPause> pauseAt(std::int64_t now) const;
  // The pause the file holds, in force or over: its span is a time recording was off.
  const std::optional<RecordingPause>& recorded() const noexcept { return recorded_; }
  // Pauses for `duration` (zero: until resumed), or resumes; what changed is told at once. A
  // pause found at the start is not told: ask pauseAt().
  Result<void> pauseFor(std::chrono::seconds duration);
  Result<void> resume();

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  void update();

  std::filesystem::path directory_;
  Log& log_;
  std::function<void()> changed_;
  std::optional<FileWatch> watch_;
  Source events_;
  WallClockAlarm end_;
  std::optional<RecordingPause> recorded_;
  bool inForce_ = false;  // as last told
};

}  // namespace pelgrin::service
