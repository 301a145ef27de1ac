// PauseFollower over a FileWatch and a WallClockAlarm.
#include "hosts/service/privacy_pause.h"

#include <tuple>
#include <utility>

#include "hosts/common/pause_end.h"

namespace pelgrin::service {
namespace {

// Truncates the wall clock's microseconds to whole seconds, the unit pause times are kept in. A
// clock set back or forward changes every answer at once.
std::int64_t nowInSeconds() {
  return g_get_real_time() / G_USEC_PER_SEC;
}

}  // namespace

PauseFollower::PauseFollower(std::filesystem::path directory, Log& log, GMainContext* context,
                             std::function<void()> changed)
    : directory_(std::move(directory)),
      log_(log),
      changed_(std::move(changed)),
      end_(context, [this] { update(); }) {
  // The watch starts before the file's first read, so a write that lands in between still arrives
  // as an event. If the watch fails, only the log tells it; watch_ stays empty and no event source
  // is made.
  if (Result<FileWatch> watch = FileWatch::start(directory_ / pauseFileName); watch) {
    watch_.emplace(std::move(watch).value());
    events_ = readableSource(watch_->fileDescriptor(), context, &PauseFollower::onEvents, this);
  } else {
    log_.problem("pause", "not following the pause: " + watch.error().message());
  }
  recorded_ = recordedPause(directory_);
  // Set before update() runs, so that update() sees no change for a pause found at the start. It
  // then only sets the alarm and neither logs nor calls `changed`.
  inForce_ = recorded_ && recorded_->inForceAt(nowInSeconds());
  if (inForce_) log_.info("recording is paused, as it was");
  update();
}

gboolean PauseFollower::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& follower = *static_cast<PauseFollower*>(self);
  // events_ exists only together with watch_, so watch_ is engaged here. Events that are not a
  // change of the file leave the pause as it was.
  if (follower.watch_->fileChanged()) follower.update();
  return G_SOURCE_CONTINUE;
}

std::optional<RecordingPause> PauseFollower::pauseAt(std::int64_t now) const {
  if (!recorded_ || !recorded_->inForceAt(now)) return std::nullopt;
  return recorded_;
}

Result<void> PauseFollower::pauseFor(std::chrono::seconds duration) {
  std::optional<std::chrono::seconds> howLong;
  // A zero duration becomes no length, which pauseRecording is given as a pause until resumed.
  if (duration.count() != 0) howLong = duration;
  Result<void> paused = pauseRecording(directory_, howLong, nowInSeconds());
  if (paused) update();
  return paused;
}

Result<void> PauseFollower::resume() {
  Result<void> resumed = resumeRecording(directory_);
  if (resumed) update();
  return resumed;
}

// Reads the pause again, sets the alarm for its end, and tells a change.
void PauseFollower::update() {
  const std::optional<RecordingPause> before = recorded_;
  recorded_ = recordedPause(directory_);
  const bool inForce = recorded_ && recorded_->inForceAt(nowInSeconds());
  // The alarm is set only for a pause that is in force and has an end (until 0 means until
  // resumed). Any other case clears it.
  end_.set(inForce && recorded_->until != 0 ? std::optional(recorded_->until) : std::nullopt);
  const auto span = [](const std::optional<RecordingPause>& pause) {
    return pause ? std::optional(std::tuple(pause->since, pause->until, pause->ended))
                 : std::nullopt;
  };
  // Compares since, until and ended together, so a resume or a rewritten pause is told even when
  // its being in force did not change.
  const bool spanChanged = span(before) != span(recorded_);
  // An extended pause, for example until 10:00 moved to 11:00, stays in force but counts as
  // changed, so the new end is logged.
  const bool inForceChanged =
      inForce != inForce_ || (inForce && before && recorded_->until != before->until);
  inForce_ = inForce;
  if (inForceChanged && inForce_ && recorded_->until == 0) {
    log_.info("recording is paused until resumed");
  } else if (inForceChanged && inForce_) {
    // In local time, as people read the log.
    log_.info("recording is paused " + hosts::pauseEnd(*recorded_));
  } else if (inForceChanged) {
    log_.info("recording is resumed");
  }
  if ((inForceChanged || spanChanged) && changed_) changed_();
}

}  // namespace pelgrin::service
