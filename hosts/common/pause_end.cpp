// A pause's end in local time, with strftime.
#include "hosts/common/pause_end.h"

#include <chrono>
#include <ctime>

namespace pelgrin::hosts {

// Turns a pause's times into text: localtime_r or gmtime_r fill a tm that strftime writes into a
// 32-byte buffer, and when either fails the plain seconds are given, so callers always get some
// text.
std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string shownTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm local{};
  char shown[32] = "";
  // strftime gives 0 when the text would not fit, and then the seconds are shown.
  if (::localtime_r(&when, &local) == nullptr ||
      std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M", &local) == 0) {
    return std::to_string(seconds);
  }
  return shown;
}

std::string pauseEnd(const RecordingPause& pause) {
  if (pause.until == 0) return "until resumed";
  return "until " + shownTime(pause.until);
}

std::string isoTime(std::int64_t seconds) {
  // 0 is a pause until resumed, so it gives empty text rather than "1970-01-01T00:00:00Z".
  if (seconds == 0) return {};
  const auto when = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char shown[32] = "";
  if (::gmtime_r(&when, &utc) == nullptr ||
      std::strftime(shown, sizeof shown, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
    return std::to_string(seconds);
  }
  return shown;
}

}  // namespace pelgrin::hosts
