// WallClockAlarm over timerfd's CLOCK_REALTIME, armed at an absolute time and cancelled when the
// clock is set.
#include "hosts/service/wall_clock_alarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pelgrin::service {

WallClockAlarm::WallClockAlarm(GMainContext* context, std::function<void()> ring)
    : fd_(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)), ring_(std::move(ring)) {
  if (fd_ >= 0) source_ = readableSource(fd_, context, &WallClockAlarm::onRing, this);
}

WallClockAlarm::~WallClockAlarm() {
  source_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void WallClockAlarm::set(std::optional<std::int64_t> seconds) {
  if (fd_ < 0) return;
  itimerspec when{};
  if (seconds) {
    // Zero disarms a timer: a time at or before the epoch rings a moment after it.
    when.it_value.tv_sec = static_cast<time_t>(std::max<std::int64_t>(*seconds, 0));
    when.it_value.tv_nsec = *seconds > 0 ? 0 : 1;
  }
  ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

gboolean WallClockAlarm::onRing(gint fd, GIOCondition /*condition*/, gpointer self) {
  // A read gives the count of rings, or ECANCELED when the clock was set: both wake the owner,
  // who sets the alarm again.
  std::uint64_t rings = 0;
  if (::read(fd, &rings, sizeof rings) < 0 && errno != ECANCELED) return G_SOURCE_CONTINUE;
  auto& alarm = *static_cast<WallClockAlarm*>(self);
  if (alarm.ring_) alarm.ring_();
  return G_SOURCE_CONTINUE;
}

}  // namespace pelgrin::service
