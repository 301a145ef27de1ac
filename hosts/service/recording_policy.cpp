// RecordingPolicy over the three followers, and the spans in pelgrind's published view.
#include "hosts/service/recording_policy.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace pelgrin::service {
namespace {

// Enough for weeks of pauses between two reads of the desktop's record.
constexpr std::size_t spansCap = 32;

std::int64_t microsecondsNow() {
  return g_get_real_time();
}

std::int64_t micros(std::int64_t seconds) {
  return seconds * G_USEC_PER_SEC;
}

// The span of a pause, in microseconds; open while it lasts until resumed.
OffSpan spanOf(const RecordingPause& pause) {
  return OffSpan{micros(pause.since), pause.end() == 0 ? 0 : micros(pause.end())};
}

}  // namespace

OffSpans::OffSpans(std::vector<OffSpan> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const OffSpan& a, const OffSpan& b) { return a.from < b.from; });
  for (const OffSpan& span : spans) add(span);
}

bool OffSpans::covers(std::int64_t at) const {
  return std::any_of(spans_.begin(), spans_.end(),
                     [&](const OffSpan& span) { return span.covers(at); });
}

void OffSpans::add(OffSpan span) {
  if (!span.open() && span.until <= span.from) return;
  // Those it touches are taken into it.
  for (auto it = spans_.begin(); it != spans_.end();) {
    const bool touches =
        (span.open() || it->from <= span.until) && (it->open() || span.from <= it->until);
    if (!touches) {
      ++it;
      continue;
    }
    span.from = std::min(span.from, it->from);
    span.until = span.open() || it->open() ? 0 : std::max(span.until, it->until);
    it = spans_.erase(it);
  }
  spans_.insert(
      std::upper_bound(spans_.begin(), spans_.end(), span,
                       [](const OffSpan& a, const OffSpan& b) { return a.from < b.from; }),
      span);
  while (spans_.size() > spansCap) {
    spans_[1].from = spans_[0].from;
    spans_.erase(spans_.begin());
  }
}

void OffSpans::close(std::int64_t at) {
  if (!isOpen()) return;
  OffSpan& last = spans_.back();
  // A clock set back before the start: the span ends a moment after it began.
  last.until = std::max(at, last.from + 1);
}

void OffSpans::forgetBefore(std::int64_t at) {
  std::erase_if(spans_, [&](const OffSpan& span) { return !span.open() && span.until <= at; });
}

RecordingPolicy::RecordingPolicy(Files files, Log& log, GMainContext* context,
                                 std::function<void()> changed)
    : files_(std::move(files)), log_(log), changed_(std::move(changed)) {
  // What the last run kept: its spans, and until when it knew recording on.
  if (Result<std::optional<ServiceView>> last = readServiceView(files_.directory); !last) {
    log_.problem("view", last.error().message() + "; the times recording was off are not known");
  } else if (*last) {
    spans_ = OffSpans((*last)->off);
    unknownSince_ = (*last)->written;
  }
  const auto tell = [this] {
    if (started_) update();
  };
  switch_.emplace(files_.kdeGlobals, log_, context, tell);
  pause_.emplace(files_.directory, log_, context, tell);
  places_.emplace(files_.settings, log_, context, tell);
  lastPause_ = pause_->recorded();
  started_ = true;
  update(false);
}

RecordingPolicy::~RecordingPolicy() {
  if (!published_) return;
  // Stopped: the view stays, for its spans, but says that no process publishes it.
  ServiceView stopped = *published_;
  stopped.written = microsecondsNow();
  stopped.process = 0;
  stopped.following.reset();
  stopped.resting.reset();
  if (Result<void> written = writeServiceView(files_.directory, stopped); !written) {
    log_.problem("view", written.error().message());
  }
}

std::optional<RecordingPause> RecordingPolicy::pause() const {
  return pause_->pauseAt(microsecondsNow() / G_USEC_PER_SEC);
}

std::optional<Refusal> RecordingPolicy::offNow() const {
  if (pause()) return Refusal{"RecordingPaused", "recording is paused ('pelgrin resume' ends it)"};
  return offOtherwise();
}

// The reasons other than the pause, whose spans are kept as they are seen: each is one test
// here, and its follower tells its changes to update().
std::optional<Refusal> RecordingPolicy::offOtherwise() const {
  if (const std::optional<std::string>& reason = switch_->offReason()) {
    return Refusal{"RecordingOff", "recording is off: " + *reason};
  }
  if (const std::optional<std::string>& unusable = places().unusable()) {
    return Refusal{"SettingsUnusable", "recording is off: " + *unusable};
  }
  return std::nullopt;
}

std::optional<OffSpan> RecordingPolicy::pauseSpan() const {
  if (!pause_->recorded()) return std::nullopt;
  return spanOf(*pause_->recorded());
}

std::optional<Refusal> RecordingPolicy::refusal(const Recording& recording) const {
  // A call is judged by now; an item of the record by its visit alone, read by a follower that
  // asked offNow() before it began, so that recording going off mid-read leaves out nothing
  // visited before.
  if (recording.item == nullptr) {
    if (std::optional<Refusal> off = offNow()) return off;
  } else {
    const std::optional<OffSpan> paused = pauseSpan();
    if (paused && paused->covers(recording.visited)) {
      return Refusal{"RecordingPaused", "visited while recording was paused"};
    }
    if (spans_.covers(recording.visited)) {
      return Refusal{"RecordingOff", "visited while recording was off"};
    }
  }
  const std::optional<PrivateMatch> match = recording.item != nullptr
                                                ? places().matchItem(*recording.item)
                                                : places().matchCommand(recording.named);
  if (!match) return std::nullopt;
  return Refusal{"PrivatePlace", std::string(recording.named) + " is in a private place, " +
                                     match->reason + ", and is not recorded"};
}

std::optional<Refusal> RecordingPolicy::refusal(const WriteCall& call) const {
  if (const auto* record = std::get_if<RecordCall>(&call)) {
    return refusal(Recording{record->address, microsecondsNow()});
  }
  if (const auto* recordFile = std::get_if<RecordFileCall>(&call)) {
    return refusal(Recording{recordFile->file, microsecondsNow()});
  }
  return std::nullopt;
}

void RecordingPolicy::seenUntil(std::int64_t at) {
  const std::vector<OffSpan> before = spans_.spans();
  spans_.forgetBefore(at);
  if (spans_.spans() != before) publish();
}

void RecordingPolicy::followingRests(std::optional<std::string> why) {
  if (why == resting_) return;
  resting_ = std::move(why);
  publish();
}

// Notes the spans that a change began or ended, publishes the view, and tells the change.
void RecordingPolicy::update(bool tell) {
  const std::int64_t now = microsecondsNow();
  // A switch found off at the start went off after the last run last knew it on.
  const std::int64_t offSince =
      std::min(std::exchange(unknownSince_, std::nullopt).value_or(now), now);
  if (offOtherwise() && !spans_.isOpen()) {
    spans_.add(OffSpan{offSince, 0});
  } else if (!offOtherwise() && spans_.isOpen()) {
    spans_.close(now);
  }
  // A pause the file no longer holds ended at its end, or else when the next one began or the
  // file went: never later than that.
  const std::optional<RecordingPause>& recorded = pause_->recorded();
  if (lastPause_ && (!recorded || recorded->since != lastPause_->since)) {
    OffSpan span = spanOf(*lastPause_);
    if (span.open()) span.until = recorded && recorded->since != 0 ? micros(recorded->since) : now;
    spans_.add(span);
  }
  if (recorded && !recorded->inForceAt(now / G_USEC_PER_SEC) && recorded->end() != 0) {
    spans_.add(spanOf(*recorded));
  }
  lastPause_ = recorded;
  publish();
  if (tell && changed_) changed_();
}

void RecordingPolicy::publish() {
  ServiceView view;
  view.process = ::getpid();
  if (files_.followed) view.following = files_.followed->string();
  view.resting = resting_;
  view.switchOff = switch_->offReason();
  view.off = spans_.spans();
  if (published_) {
    // Only a change is written: the time says when the view was last true.
    ServiceView unchanged = *published_;
    unchanged.written = 0;
    if (unchanged == view) return;
  }
  view.written = microsecondsNow();
  if (Result<void> written = writeServiceView(files_.directory, view); !written) {
    log_.problem("view", written.error().message());
    return;
  }
  log_.solved("view", "wrote " + (files_.directory / serviceViewFileName).string() + " again");
  published_ = std::move(view);
}

}  // namespace pelgrin::service
