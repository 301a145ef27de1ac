// ListSource over the host client library.
#include "hosts/menu/list_source.h"

#include <QTimer>

#include <iostream>
#include <utility>

#include <pelgrin/locations.h>
#include <pelgrin/names.h>

namespace pelgrin::menu {

ListSource::ListSource(std::optional<std::filesystem::path> directory, QObject* parent)
    : QObject(parent), given_(std::move(directory)) {
  watchMounts();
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
  return (*opened)->open(entry);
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
