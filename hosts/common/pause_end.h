// How our hosts tell of a pause of recording (<pelgrin/recording_pause.h>): the same words on the
// command line, in the menu and in the panel.
#pragma once

#include <cstdint>
#include <string>

#include <pelgrin/recording_pause.h>

namespace pelgrin::hosts {

// The wall clock in seconds since the epoch, as the pause file counts time.
std::int64_t secondsNow();

// A time (seconds since the epoch) as people read it: the local date and time to the minute
// ("2026-12-13 15:30"), or the seconds when the time cannot be shown locally.
std::string shownTime(std::int64_t seconds);

// A pause's end as people read it: "until resumed", or "until " and the local date and time to
// the minute ("until 2026-12-13 15:30"); the seconds since the epoch when the time cannot be
// shown locally.
std::string pauseEnd(const RecordingPause& pause);

// A time in seconds since the epoch in ISO 8601, in UTC ("2026-12-13T14:30:00Z"), for JSON; empty
// for 0, a pause until resumed.
std::string isoTime(std::int64_t seconds);

}  // namespace pelgrin::hosts
