// A pause of recording: for a while, or until resumed, nothing is recorded without a person's
// own act. The pause is a small file of its own beside the list (pelgrin.pause), so that it
// outlives a restart of the service, and so that `pelgrin pause` works whether or not the
// service runs; the service follows the file and ends the pause at its time.
//
// The file keeps the pause's whole span, also once it is over (resumed by hand, or past its
// end), so that a service that was stopped meanwhile still knows when recording was paused:
// what was visited inside the span is never recorded, what was visited after it always is.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

inline constexpr const char* pauseFileName = "pelgrin.pause";

// Times in seconds since the epoch, by the wall clock; the span is rounded outwards to whole
// seconds.
struct RecordingPause {
  std::int64_t until = 0;  // when it ends by itself; 0: until resumed
  std::int64_t since = 0;  // when it began; 0: not known (a file of an older version)
  std::int64_t ended = 0;  // when it was resumed by hand; 0: it was not

  // Whether it is in force at `now`: not resumed, and not past its end.
  bool inForceAt(std::int64_t now) const noexcept {
    return ended == 0 && (until == 0 || now < until);
  }
  // When it stopped or stops being in force; 0 while it lasts until resumed.
  std::int64_t end() const noexcept {
    if (ended != 0 && (until == 0 || ended < until)) return ended;
    return until;
  }
};

// The pause in force at `now` (seconds since the epoch) in the list's directory; none when there
// is none, it ended, or the file is not one (read without waiting, a few bytes at most).
PELGRIN_HOST_API std::optional<RecordingPause> currentPause(const std::filesystem::path& directory,
                                                            std::int64_t now);
// The pause the file holds, in force or over; none without one.
PELGRIN_HOST_API std::optional<RecordingPause> recordedPause(
    const std::filesystem::path& directory);
// Pauses for `duration` from `now`, or until resumed (none); replaces an earlier pause, and keeps
// its start while it is still in force. The file is written whole (a temporary file renamed over
// it).
PELGRIN_HOST_API Result<void> pauseRecording(const std::filesystem::path& directory,
                                             std::optional<std::chrono::seconds> duration,
                                             std::int64_t now);
// Ends the pause in force now, by the wall clock, keeping its span; nothing to do when there is
// none.
PELGRIN_HOST_API Result<void> resumeRecording(const std::filesystem::path& directory);

// A duration as a person writes it: a number and a unit, s, m, h or d ("30m", "2h"); none for
// anything else, zero and more than a year included.
PELGRIN_HOST_API std::optional<std::chrono::seconds> parseDuration(std::string_view text);

}  // namespace pelgrin
