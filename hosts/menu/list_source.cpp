// ListSource over the host client library.
#include "hosts/menu/list_source.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iostream>
#include <utility>

#include <pelgrin/locations.h>
#include <pelgrin/names.h>
#include <pelgrin/private_places.h>

#include "hosts/common/pause_end.h"

namespace pelgrin::menu {

ListSource::ListSource(std::optional<std::filesystem::path> directory, QObject* parent)
    : QObject(parent), given_(std::move(directory)) {
  watchMounts();
  watchPause();
}

ListSource::~ListSource() {
  // Not one notice more: the callback reaches members that go before the list does.
  if (list_) (void)list_->onChange(nullptr);
}

Result<RecentList*> ListSource::list() {
  if (!list_) {
    Result<std::filesystem::path> directory = listDirectory(given_);
    if (!directory) return directory.error();
    Result<RecentList> opened = RecentList::open({.directory = *directory, .module = {}});
    if (!opened) return opened.error();
    list_.emplace(std::move(opened).value());
  }
  // Asking for notices reads the list, so a list that cannot be read yet is asked again later.
  if (!hearsNotices_) {
    hearsNotices_ = list_->onChange([this](const std::string&) { scheduleChanged(); }).ok();
    if (hearsNotices_ && !notifier_) startWatching();
  }
  return &*list_;
}

void ListSource::startWatching() {
  Result<int> descriptor = list_->changeDescriptor();
  if (!descriptor) {
    // The menu still reads the list each time it opens; it only misses changes while open.
    std::cerr << "pelgrin-menu: not watching the list for changes: " << descriptor.error().message()
              << '\n';
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(*descriptor, QSocketNotifier::Read);
  // The list's callback hears what others changed, and schedules the refresh.
  connect(notifier_.get(), &QSocketNotifier::activated, this,
          [this] { (void)list_->dispatchChanges(); });
}

void ListSource::watchMounts() {
  Result<MountWatch> started = MountWatch::start();
  if (!started) {
    std::cerr << "pelgrin-menu: not watching drives come and go: " << started.error().message()
              << '\n';
    return;
  }
  mounts_.emplace(std::move(started).value());
  // The mount table shows a change as an exception (POLLPRI); it is always readable.
  mountNotifier_ =
      std::make_unique<QSocketNotifier>(mounts_->fileDescriptor(), QSocketNotifier::Exception);
  connect(mountNotifier_.get(), &QSocketNotifier::activated, this, &ListSource::scheduleChanged);
}

void ListSource::watchPause() {
  // Not made here: a menu that only looks leaves a missing default directory missing.
  Result<std::filesystem::path> directory = listDirectory(given_, MakeMissing::no);
  if (!directory) return;
  pauseDirectory_ = *directory;
  pauseEnd_.setSingleShot(true);
  pauseEnd_.setTimerType(Qt::PreciseTimer);
  connect(&pauseEnd_, &QTimer::timeout, this, &ListSource::updatePause);
  if (Result<FileWatch> started = FileWatch::start(*pauseDirectory_ / pauseFileName); started) {
    pauseWatch_.emplace(std::move(started).value());
    pauseNotifier_ =
        std::make_unique<QSocketNotifier>(pauseWatch_->fileDescriptor(), QSocketNotifier::Read);
    connect(pauseNotifier_.get(), &QSocketNotifier::activated, this, [this] {
      if (pauseWatch_->fileChanged()) updatePause();
    });
  } else {
    // The window's menu still reads the pause each time it opens.
    std::cerr << "pelgrin-menu: not watching the pause of recording: " << started.error().message()
              << '\n';
  }
  updatePause();
}

// Reads the pause again, sets the timer for its end, and tells a change.
void ListSource::updatePause() {
  std::optional<RecordingPause> now = pause();
  pauseEnd_.stop();
  if (now && now->until != 0) {
    // A timer cannot wait a whole year: one that fires before the end finds the pause still in
    // force and waits again.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::time_point(std::chrono::seconds(now->until)) -
        std::chrono::system_clock::now());
    pauseEnd_.start(static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
  }
  const bool changed =
      now.has_value() != pause_.has_value() || (now && now->until != pause_->until);
  pause_ = now;
  if (changed) emit pauseChanged();
}

std::optional<std::string> ListSource::settingsUnusable() const {
  Result<std::filesystem::path> settings = privacySettingsFile();
  if (!settings) return std::nullopt;
  std::vector<std::string> problems;
  return PrivatePlaces::load(*settings, problems).unusable();
}

std::optional<RecordingPause> ListSource::pause() const {
  if (!pauseDirectory_) return std::nullopt;
  return currentPause(*pauseDirectory_, hosts::secondsNow());
}

Result<void> ListSource::pauseUntilResumed() {
  Result<std::filesystem::path> directory = listDirectory(given_);
  if (!directory) return directory.error();
  if (Result<void> paused = pauseRecording(*directory, std::nullopt, hosts::secondsNow());
      !paused) {
    return paused;
  }
  pauseDirectory_ = *directory;
  updatePause();
  return {};
}

Result<void> ListSource::resume() {
  Result<std::filesystem::path> directory = listDirectory(given_, MakeMissing::no);
  if (!directory) return directory.error();
  if (Result<void> resumed = resumeRecording(*directory); !resumed) return resumed;
  updatePause();
  return {};
}

void ListSource::scheduleChanged() {
  // Notices arrive from inside calls into the list, where the list must not be entered again.
  if (changePending_) return;
  changePending_ = true;
  QTimer::singleShot(0, this, [this] {
    changePending_ = false;
    emit changed();
  });
}

ListSnapshot ListSource::read() {
  ListSnapshot snapshot;
  Result<RecentList*> opened = list();
  if (!opened) {
    snapshot.title = title_;
    snapshot.problem = opened.error();
    return snapshot;
  }
  RecentList& recent = **opened;
  if (Result<std::vector<Property>> folder = recent.properties(folderUrl); folder) {
    for (const Property& property : *folder) {
      if (const auto* title = property.value.get<std::string>();
          title && property.name == "Title") {
        title_ = *title;
      }
    }
  }
  snapshot.title = title_;
  Result<std::vector<ListEntry>> entries = recent.entries();
  if (entries) {
    snapshot.entries = std::move(entries).value();
    snapshot.states = documentStates(snapshot.entries);
  } else {
    snapshot.problem = entries.error();
  }
  return snapshot;
}

Result<void> ListSource::open(const ListEntry& entry) {
  Result<RecentList*> opened = list();
  if (!opened) return opened.error();
  Result<void> done = (*opened)->open(entry);
  if (done) noteIfPrivate(entry);
  return done;
}

Result<void> ListSource::recordOpened(const ListEntry& entry) {
  Result<RecentList*> opened = list();
  if (!opened) return opened.error();
  Result<void> done = (*opened)->record(entry.title, entry.command);
  if (done) noteIfPrivate(entry);
  return done;
}

// A choice is the person's own act: recorded even in a private place, and said in one line.
void ListSource::noteIfPrivate(const ListEntry& entry) {
  Result<std::filesystem::path> settings = privacySettingsFile();
  if (!settings) return;
  std::vector<std::string> problems;
  const PrivatePlaces places = PrivatePlaces::load(*settings, problems);
  if (std::optional<PrivateMatch> match = places.matchCommand(entry.command)) {
    // One line, whatever the title holds: a control character would break or forge the log's.
    std::string title;
    for (const char c : entry.title) {
      const bool control = static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
      title += control ? '?' : c;
    }
    std::cerr << "pelgrin-menu: note: \"" << title << "\" is in a private place, " << match->reason
              << "; recorded all the same, as you chose it\n";
  }
}

Result<std::uint32_t> ListSource::clear() {
  Result<RecentList*> opened = list();
  if (!opened) return opened.error();
  return (*opened)->clear();
}

}  // namespace pelgrin::menu

namespace pelgrin::menu {

Result<std::uint32_t> ListSource::forgetMissing() {
  Result<RecentList*> opened = list();
  if (!opened) return opened.error();
  Result<std::vector<ListEntry>> entries = (*opened)->entries();
  if (!entries) return entries.error();
  const std::vector<DocumentState> states = documentStates(*entries);
  std::uint32_t forgotten = 0;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    if (states[i] != DocumentState::gone) continue;
    const Result<void> done = (*opened)->forget((*entries)[i].title);
    // Another process may have forgotten it meanwhile.
    if (!done && done.error().kind != ErrorKind::noSuchEntry) return done.error();
    ++forgotten;
  }
  return forgotten;
}

}  // namespace pelgrin::menu
