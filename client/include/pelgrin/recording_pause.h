// A pause of recording: for a while, or until resumed, nothing is recorded without a person's
// own act. The pause is a small file of its own beside the list (pelgrin.pause), so that it
// outlives a restart of the service, and so that `pelgrin pause` works whether or not the
// service runs; the service follows the file and ends the pause at its time.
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

struct RecordingPause {
  std::int64_t until = 0;  // seconds since the epoch; 0: until resumed
};

// The pause in force at `now` (seconds since the epoch) in the list's directory; none when there
// is none, it ended, or the file is not one (read without waiting, a few bytes at most).
PELGRIN_HOST_API std::optional<RecordingPause> currentPause(const std::filesystem::path& directory,
                                                            std::int64_t now);
// Pauses for `duration` from `now`, or until resumed (none); replaces an earlier pause. The file
// is written whole (a temporary file renamed over it).
PELGRIN_HOST_API Result<void> pauseRecording(const std::filesystem::path& directory,
                                             std::optional<std::chrono::seconds> duration,
                                             std::int64_t now);
// Ends a pause; nothing to do when there is none.
PELGRIN_HOST_API Result<void> resumeRecording(const std::filesystem::path& directory);

// A duration as a person writes it: a number and a unit, s, m, h or d ("30m", "2h"); none for
// anything else, zero and more than a year included.
PELGRIN_HOST_API std::optional<std::chrono::seconds> parseDuration(std::string_view text);

}  // namespace pelgrin
