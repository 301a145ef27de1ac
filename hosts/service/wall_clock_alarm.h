// An alarm at a time of the wall clock: a timer of the realtime clock (timerfd), so that it
// rings at its time also after a suspend, during which a monotonic timer stands still, and rings
// at once when the clock is set, so that its owner can look again. It only wakes its owner, who
// decides by reading the wall clock: a ring may come late, or early after the clock was set.
//
// Made and used on one thread, whose context rings it. Borrows the context.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "hosts/service/glib_handles.h"

namespace pelgrin::service {

class WallClockAlarm {
 public:
  WallClockAlarm(GMainContext* context, std::function<void()> ring);
  WallClockAlarm(const WallClockAlarm&) = delete;
  WallClockAlarm& operator=(const WallClockAlarm&) = delete;
  ~WallClockAlarm();

  // Rings at `seconds` since the epoch (at once when that is past), or never (none).
  void set(std::optional<std::int64_t> seconds);

 private:
  static gboolean onRing(gint fd, GIOCondition condition, gpointer self);

  int fd_ = -1;
  Source source_;
  std::function<void()> ring_;
};

}  // namespace pelgrin::service
