// A pause of recording as pelgrind follows it: the pause file beside the list
// (<pelgrin/recording_pause.h>), which `pelgrin pause` and the bus's Pause write, watched with a
// FileWatch, and ended by a timer at its time. While paused the following rests and other
// programs' records are refused, as while the desktop's switch is off.
//
// On the list's thread: made there, and `changed` is called there. Borrows the log and the
// context.
#pragma once

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <pelgrin/error.h>
#include <pelgrin/file_watch.h>
#include <pelgrin/recording_pause.h>

#include "hosts/service/bus_service.h"
#include "hosts/service/glib_handles.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

class PauseFollower {
 public:
  PauseFollower(std::filesystem::path directory, Log& log, GMainContext* context,
                std::function<void()> changed);
  PauseFollower(const PauseFollower&) = delete;
  PauseFollower& operator=(const PauseFollower&) = delete;

  // The pause in force, if any.
  const std::optional<RecordingPause>& pause() const noexcept { return pause_; }
  // Pauses for `seconds` (0: until resumed), or resumes; what changed is told at once. A pause
  // found at the start is not told: ask pause().
  Result<void> pauseFor(std::uint32_t seconds);
  Result<void> resume();

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  static gboolean onEnd(gpointer self);
  void update();

  std::filesystem::path directory_;
  Log& log_;
  GMainContext* context_;
  std::function<void()> changed_;
  std::optional<FileWatch> watch_;
  Source events_;
  Source end_;
  std::optional<RecordingPause> pause_;
};

// Answers the bus's Pause and Resume, and refuses Record and RecordFile while paused (the error
// RecordingPaused); nothing for the other calls.
std::optional<WriteAnswer> answerPauseCall(const WriteCall& call, PauseFollower& pause);

}  // namespace pelgrin::service
