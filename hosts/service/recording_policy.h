// Whether pelgrind may record what another program would have it record: one answer for every
// write of the bus and for each item of the desktop's record it follows. It owns what can turn
// recording off (the pause, the desktop's switch) and the private places, and keeps when
// recording was off, so that what was visited while it was off is never recorded, and what was
// visited after it came back on always is, whenever that is read: after a suspend, a clock that
// was set, an alarm that came late, or a restart.
//
// Every decision reads the wall clock. The pause's span comes whole from its file; the other
// reasons' spans are kept as pelgrind sees them go off and on. The spans outlive a restart in
// pelgrind's published view (<pelgrin/service_view.h>), which `pelgrin status` reads; a span the
// follower has passed is forgotten, and at most a few dozen are kept (the oldest merged).
//
// On the list's thread: made there, asked there, and `changed` is called there. Borrows the log
// and the context.
#pragma once

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/desktop_recent.h>
#include <pelgrin/private_places.h>
#include <pelgrin/recording_pause.h>
#include <pelgrin/service_view.h>

#include "hosts/service/bus_service.h"
#include "hosts/service/privacy_pause.h"
#include "hosts/service/privacy_places.h"
#include "hosts/service/privacy_switch.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

// What another program would have recorded: a document a call names, now, or an item of the
// desktop's record, at the time of its visit.
struct Recording {
  std::string_view named;                   // the address or the file as given
  std::int64_t visited;                     // microseconds since the epoch
  const DesktopRecentItem* item = nullptr;  // an item of the record: its applications count too
};

// The times recording was off, oldest first: merged where they touch, bounded in number.
class OffSpans {
 public:
  explicit OffSpans(std::vector<OffSpan> spans = {});
  const std::vector<OffSpan>& spans() const noexcept { return spans_; }
  bool covers(std::int64_t at) const;
  // Adds a span, merged with those it touches; the two oldest are merged when there are too many,
  // which may take in a time recording was on, never leave out one it was off.
  void add(OffSpan span);
  // Ends the open span at `at`; none to end: nothing.
  void close(std::int64_t at);
  bool isOpen() const noexcept { return !spans_.empty() && spans_.back().open(); }
  // Forgets the spans that ended before `at`.
  void forgetBefore(std::int64_t at);

 private:
  std::vector<OffSpan> spans_;
};

class RecordingPolicy {
 public:
  struct Files {
    std::filesystem::path directory;                // the list's: the pause, the view
    std::filesystem::path kdeGlobals;               // empty: none
    std::optional<std::filesystem::path> settings;  // pelgrin.conf; none: the defaults
    std::optional<std::filesystem::path> followed;  // the desktop's record, if followed
  };
  // Reads the pause, the switch and the settings and starts following them; `changed` hears
  // every later change of whether recording is on, of the pause, or of the spans.
  RecordingPolicy(Files files, Log& log, GMainContext* context, std::function<void()> changed);
  RecordingPolicy(const RecordingPolicy&) = delete;
  RecordingPolicy& operator=(const RecordingPolicy&) = delete;
  // Publishes that pelgrind stopped.
  ~RecordingPolicy();

  // Why nothing may be recorded now, or nothing while recording is on.
  std::optional<Refusal> offNow() const;
  // Why `recording` is refused, or nothing when it may be recorded: a call while recording is off
  // now, an item of the record visited while it was off (ask offNow() before reading), either
  // in a private place.
  std::optional<Refusal> refusal(const Recording& recording) const;
  // The same for a write call of the bus: only Record and RecordFile can be refused.
  std::optional<Refusal> refusal(const WriteCall& call) const;

  // The pause in force now, if any.
  std::optional<RecordingPause> pause() const;
  Result<void> pauseFor(std::chrono::seconds duration) { return pause_->pauseFor(duration); }
  Result<void> resume() { return pause_->resume(); }
  const PrivatePlaces& places() const noexcept { return places_->places(); }

  // The follower read everything visited before `at` (microseconds): spans that ended before
  // need no keeping.
  void seenUntil(std::int64_t at);
  // Why the following rests or cannot follow, for the view; none: it follows.
  void followingRests(std::optional<std::string> why);

 private:
  std::optional<Refusal> offOtherwise() const;
  std::optional<OffSpan> pauseSpan() const;
  void update(bool tell = true);
  void publish();

  Files files_;
  Log& log_;
  std::function<void()> changed_;
  OffSpans spans_;                           // the pause's once over, and the other reasons'
  std::optional<RecordingPause> lastPause_;  // the pause file's, at the last update
  std::optional<std::string> resting_;
  std::optional<ServiceView> published_;
  // Until the first update: since when recording is not known to have been on (the last run's
  // last view, else the beginning).
  std::optional<std::int64_t> unknownSince_ = 0;
  bool started_ = false;
  std::optional<DesktopSwitch> switch_;
  std::optional<PauseFollower> pause_;
  std::optional<PlacesFollower> places_;
};

}  // namespace pelgrin::service
