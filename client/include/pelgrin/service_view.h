// What pelgrind makes of recording, published in a small file beside its mark (pelgrind.status
// in the list's directory) whenever it changes, so that `pelgrin status`, which speaks no D-Bus
// and reads no desktop settings, can tell it: whether pelgrind runs and follows the desktop's
// record, the desktop's switch, and when recording was off. pelgrind reads its own file back
// at its start, so that the times recording was off outlive a restart.
//
// The file is plain "key=value" lines, written whole (replaceSmallFile); lines of other keys are
// passed over, so that an older reader can read a newer file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

inline constexpr const char* serviceViewFileName = "pelgrind.status";

// A time when recording was off, in microseconds since the epoch by the wall clock: from `from`
// up to, not including, `until`; an `until` of 0 while it is still off.
struct OffSpan {
  std::int64_t from = 0;
  std::int64_t until = 0;

  bool open() const noexcept { return until == 0; }
  bool covers(std::int64_t at) const noexcept { return at >= from && (open() || at < until); }
  friend bool operator==(const OffSpan&, const OffSpan&) = default;
};

struct ServiceView {
  std::int64_t written = 0;  // when it was published, microseconds since the epoch
  std::int64_t process = 0;  // pelgrind's process id; 0 once it stopped
  // The desktop's record it follows; none when it does not follow one.
  std::optional<std::string> following;
  // Why the following rests (recording is off), or why it cannot follow.
  std::optional<std::string> resting;
  // Why the desktop's switch for recent files is off; none while it is on.
  std::optional<std::string> switchOff;
  // When recording was off (the pause, the switch), oldest first.
  std::vector<OffSpan> off;

  friend bool operator==(const ServiceView&, const ServiceView&) = default;
};

// The view in the list's directory; none when there is none. A file that is no view (not a
// regular file, too large) is an error.
PELGRIN_HOST_API Result<std::optional<ServiceView>> readServiceView(
    const std::filesystem::path& directory);
PELGRIN_HOST_API Result<void> writeServiceView(const std::filesystem::path& directory,
                                               const ServiceView& view);
// Whether the process that published `view` runs still: a pelgrind with its process id.
PELGRIN_HOST_API bool publisherRuns(const ServiceView& view);

}  // namespace pelgrin
