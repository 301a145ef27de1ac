// The pause file: "until=SECONDS" on its first line, then "since=SECONDS" and, once resumed,
// "ended=SECONDS".
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include <pelgrin/recording_pause.h>
#include <pelgrin/small_file.h>

namespace pelgrin {
namespace {

// A longer file is refused by readSmallFile, and any failed read counts as no pause.
constexpr std::size_t pauseFileCap = 256;
// One leap year in seconds, 31,622,400: parseDuration accepts "366d" but not "367d", and "8784h"
// but not "8785h".
constexpr std::int64_t longestPause = 366LL * 24 * 3600;

// from_chars takes a leading '-' but no '+' or space, and the whole text must be used: "12x" and
// "" give nothing.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of "key=" on a line of `text`; the first line must be "until=".
std::optional<std::int64_t> field(std::string_view text, std::string_view key) {
  // Only a line named exactly `key` counts ("untilx=5" does not); the first such line decides,
  // even when its value is malformed or negative.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      const std::optional<std::int64_t> value = number(line.substr(key.size() + 1));
      if (value && *value >= 0) return value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

Result<void> writePause(const std::filesystem::path& directory, const RecordingPause& pause) {
  // since and ended are left out when 0, which reads back as 0 through value_or.
  std::string text = "until=" + std::to_string(pause.until) + "\n";
  if (pause.since != 0) text += "since=" + std::to_string(pause.since) + "\n";
  if (pause.ended != 0) text += "ended=" + std::to_string(pause.ended) + "\n";
  return replaceSmallFile(directory / pauseFileName, text);
}

}  // namespace

std::optional<RecordingPause> recordedPause(const std::filesystem::path& directory) {
  const Result<std::optional<std::string>> text =
      readSmallFile(directory / pauseFileName, pauseFileCap);
  // A missing, unreadable or oversized file and one not starting with "until=" all read alike as
  // no pause.
  if (!text || !*text || !(*text)->starts_with("until=")) return std::nullopt;
  // until is taken only from the first line, so a later "until=" line cannot stand in for a
  // malformed first one.
  const std::string_view firstLine = std::string_view(**text).substr(0, (*text)->find('\n'));
  const std::optional<std::int64_t> until = field(firstLine, "until");
  if (!until) return std::nullopt;
  return RecordingPause{*until, field(**text, "since").value_or(0),
                        field(**text, "ended").value_or(0)};
}

std::optional<RecordingPause> currentPause(const std::filesystem::path& directory,
                                           std::int64_t now) {
  std::optional<RecordingPause> pause = recordedPause(directory);
  if (!pause || !pause->inForceAt(now)) return std::nullopt;
  return pause;
}

Result<void> pauseRecording(const std::filesystem::path& directory,
                            std::optional<std::chrono::seconds> duration, std::int64_t now) {
  // A pause that replaces one in force goes on from where that began.
  const std::optional<RecordingPause> earlier = currentPause(directory, now);
  return writePause(directory,
                    RecordingPause{.until = duration ? now + duration->count() : 0,
                                   .since = earlier && earlier->since != 0 ? earlier->since : now,
                                   .ended = 0});
}

Result<void> resumeRecording(const std::filesystem::path& directory) {
  // Rounded up: a visit in the last part of the second was still made while paused.
  const auto now =
      std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::optional<RecordingPause> pause = currentPause(directory, now.count());
  if (!pause) return {};
  // At least 1, because writePause leaves out an ended of 0 and the resume would be lost.
  pause->ended = std::max<std::int64_t>(now.count(), 1);
  return writePause(directory, *pause);
}

std::optional<std::chrono::seconds> parseDuration(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  const std::int64_t scale = unit == 's'   ? 1
                             : unit == 'm' ? 60
                             : unit == 'h' ? 3600
                             : unit == 'd' ? 86400
                                           : 0;
  const std::optional<std::int64_t> count = number(text.substr(0, text.size() - 1));
  // The bound is checked by division so the product cannot overflow; "90m" gives 5400 seconds,
  // while "0s", "-5m" and "5w" give nothing.
  if (scale == 0 || !count || *count <= 0 || *count > longestPause / scale) return std::nullopt;
  return std::chrono::seconds(*count * scale);
}

}  // namespace pelgrin
