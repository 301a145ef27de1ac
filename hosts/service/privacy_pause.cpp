// PauseFollower over a FileWatch and a GLib timer.
#include "hosts/service/privacy_pause.h"

#include <algorithm>
#include <utility>

#include "hosts/common/pause_end.h"

namespace pelgrin::service {
namespace {

std::int64_t nowInSeconds() {
  return g_get_real_time() / G_USEC_PER_SEC;
}

}  // namespace

PauseFollower::PauseFollower(std::filesystem::path directory, Log& log, GMainContext* context,
                             std::function<void()> changed)
    : directory_(std::move(directory)), log_(log), context_(context), changed_(std::move(changed)) {
  if (Result<FileWatch> watch = FileWatch::start(directory_ / pauseFileName); watch) {
    watch_.emplace(std::move(watch).value());
    events_ = readableSource(watch_->fileDescriptor(), context_, &PauseFollower::onEvents, this);
  } else {
    log_.problem("pause", "not following the pause: " + watch.error().message());
  }
  pause_ = currentPause(directory_, nowInSeconds());
  if (pause_) log_.info("recording is paused, as it was");
  update();
}

gboolean PauseFollower::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& follower = *static_cast<PauseFollower*>(self);
  if (follower.watch_->fileChanged()) follower.update();
  return G_SOURCE_CONTINUE;
}

gboolean PauseFollower::onEnd(gpointer self) {
  // update() destroys this source, which GLib allows from inside its own callback.
  static_cast<PauseFollower*>(self)->update();
  return G_SOURCE_REMOVE;
}

Result<void> PauseFollower::pauseFor(std::uint32_t seconds) {
  std::optional<std::chrono::seconds> duration;
  if (seconds != 0) duration = std::chrono::seconds(seconds);
  Result<void> paused = pauseRecording(directory_, duration, nowInSeconds());
  if (paused) update();
  return paused;
}

Result<void> PauseFollower::resume() {
  Result<void> resumed = resumeRecording(directory_);
  if (resumed) update();
  return resumed;
}

// Reads the pause again, sets the timer for its end, and tells a change.
void PauseFollower::update() {
  const std::int64_t now = nowInSeconds();
  std::optional<RecordingPause> pause = currentPause(directory_, now);
  end_.reset();
  if (pause && pause->until != 0) {
    // Whole seconds, and a second past the end, so that the end is past when it fires.
    const auto wait = static_cast<guint>(std::min<std::int64_t>(pause->until - now + 1, G_MAXINT));
    end_ = Source(g_timeout_source_new_seconds(wait), context_, &PauseFollower::onEnd, this);
  }
  const bool changed =
      pause.has_value() != pause_.has_value() || (pause && pause->until != pause_->until);
  pause_ = pause;
  if (!changed) return;
  if (pause_) {
    // In local time, as people read the log.
    log_.info("recording is paused " + hosts::pauseEnd(*pause_));
  } else {
    log_.info("recording is resumed");
  }
  if (changed_) changed_();
}

std::optional<WriteAnswer> answerPauseCall(const WriteCall& call, PauseFollower& pause) {
  if (call.method == "Pause") {
    return WriteAnswer(
        pause.pauseFor(static_cast<std::uint32_t>(std::stoul(call.arguments.at(0)))));
  }
  if (call.method == "Resume") return WriteAnswer(pause.resume());
  if (pause.pause() && (call.method == "Record" || call.method == "RecordFile")) {
    return WriteAnswer(
        Refusal{"RecordingPaused", "recording is paused ('pelgrin resume' ends it)"});
  }
  return std::nullopt;
}

}  // namespace pelgrin::service
