// ApplicationFollowers over one inotify instance of its own and a DesktopFollower per record.
#include "hosts/service/application_followers.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

namespace pelgrin::service {
namespace fs = std::filesystem;
namespace {

// A folder that holds applications' folders, or lies on the way to one.
constexpr std::uint32_t structureMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The folder of a record: also a record written in place.
constexpr std::uint32_t recordMask = structureMask | IN_CLOSE_WRITE;
// Events that mean the watched folder itself is gone or its watch was dropped; any of them on a
// folder at or above a kind's folder of applications causes a rescan, and on a record's folder it
// is never skipped as "another file".
constexpr std::uint32_t selfMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Errors count as "not a folder" instead of throwing; a symlink to a folder counts as a folder.
bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Uses symlink_status, so a dangling symlink counts as present; an error counts as absent.
bool isThere(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Whether `path` is `folder` or lies under it, as written.
bool within(const fs::path& path, const fs::path& folder) {
  // Compares component by component, with no normalisation: folder "/a/b" holds "/a/b" and
  // "/a/b/c" but not "/a" or "/a/bc".
  auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return inFolder == folder.end();
}

// How long a deleted record waits for its application's folder to go as well.
constexpr guint settleMilliseconds = 1000;

// Any kind other than snap is named "app"; the name prefixes each mark file, as in
// "snap.<id>.state".
const char* kindName(SandboxKind kind) {
  return kind == SandboxKind::snap ? "snap" : "app";
}

}  // namespace

ApplicationFollowers::ApplicationFollowers(RecentList& list, fs::path markFolder, Log& log,
                                           GMainContext* context, DocumentPortal* portal)
    : list_(list),
      markFolder_(std::move(markFolder)),
      log_(log),
      context_(context),
      portal_(portal),
      retry_(context, [this] {
        // The retry only restarts while following is still wanted and no instance is open, so a
        // retry that fires after stop, or after a later start succeeded, does nothing.
        if (following_ && fd_ < 0) start();
      }) {}

// Followers go first, then the event source, and only then the descriptor, so the source never
// polls a closed descriptor.
ApplicationFollowers::~ApplicationFollowers() {
  applications_.clear();
  events_ = Source();
  if (fd_ >= 0) ::close(fd_);
}

void ApplicationFollowers::setFollowing(bool on) {
  if (on == following_) {
    // A first call with `on` false finds following_ already false and lands here, so a start that
    // was off still counts as "ever off".
    everOff_ = everOff_ || !on;  // found off at the start
    return;
  }
  following_ = on;
  if (on) {
    // Only a turn-on after being off cuts old visits; a first turn-on with no off before leaves
    // followingSince_ at 0, and followers take everything in the records.
    if (everOff_) followingSince_ = g_get_real_time();
    log_.detail("following the sandboxed applications' records");
    start();
  } else {
    everOff_ = true;
    log_.detail("not following the sandboxed applications' records");
    stop();
  }
}

void ApplicationFollowers::start() {
  // Non-blocking, so takeEvents can read until the queue is empty without stalling the loop.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    log_.problem("applications' records",
                 std::string("cannot follow the applications' records: ") + std::strerror(errno));
    // On failure fd_ stays negative, which is what the retry lambda checks before calling start
    // again.
    retry_.failed();
    return;
  }
  retry_.succeeded();
  log_.solved("applications' records", "following the applications' records again");
  events_ = readableSource(fd_, context_, &ApplicationFollowers::onEvents, this);
  // A mark folder that cannot be made is only logged; following goes on and each follower meets
  // the problem on its own.
  if (g_mkdir_with_parents(markFolder_.c_str(), 0700) != 0) {
    log_.problem("application marks",
                 "cannot make " + markFolder_.string() + ": " + std::strerror(errno));
  }
  Result<std::vector<SandboxLayout>> layouts = sandboxLayouts();
  // Without layouts, start ends with the instance open and nothing watched.
  if (!layouts) {
    log_.problem("applications' records", layouts.error().message());
    return;
  }
  layouts_ = std::move(layouts).value();
  // What the records gained before the start is taken record by record, the one changed last
  // last, so that the newest visits end newest in the list.
  std::vector<Key> found;
  // While starting_ is set, scanLayout only collects the new keys instead of following them, so
  // they can be followed in order of change below.
  starting_ = &found;
  for (const SandboxLayout& layout : layouts_) scanLayout(layout);
  starting_ = nullptr;
  std::vector<std::pair<fs::file_time_type, Key>> byChange;
  for (const Key& key : found) {
    std::error_code error;
    const fs::file_time_type changed =
        fs::last_write_time(applications_.at(key).record.file, error);
    // A record whose time cannot be read sorts first, as the oldest.
    byChange.emplace_back(error ? fs::file_time_type::min() : changed, key);
  }
  // Sorts by time, then by key on equal times: records changed at t=5 and t=2 are followed t=2
  // first, so the t=5 record's visits end up newest.
  std::sort(byChange.begin(), byChange.end());
  for (const auto& [changed, key] : byChange) {
    if (const auto application = applications_.find(key); application != applications_.end()) {
      follow(application->second);
    }
  }
}

// The settle timer goes before the applications, so onSettled cannot run on an emptied map; fd_ is
// set back to -1 so a later start or retry opens a fresh instance.
void ApplicationFollowers::stop() {
  settle_ = Source();
  settling_.clear();
  applications_.clear();
  layoutWatch_.clear();
  watchOf_.clear();
  foldersOf_.clear();
  events_ = Source();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ApplicationFollowers::recordingChanged() {
  for (auto& [key, application] : applications_) {
    if (application.follower) application.follower->recordingChanged();
  }
}

void ApplicationFollowers::recordedOtherwise() {
  for (auto& [key, application] : applications_) {
    // Only followers that took at least one item are told.
    if (application.follower && application.follower->tookAny()) {
      application.follower->recordedOtherwise();
    }
  }
}

void ApplicationFollowers::mirrorPending() {
  for (auto& [key, application] : applications_) {
    // Only followers with a mirror still pending mirror again.
    if (application.follower && application.follower->pending()) application.follower->mirror();
  }
}

// A folder already watched is not added again and counts as watched; false means no watch exists
// for it.
bool ApplicationFollowers::addWatch(const fs::path& folder, std::uint32_t mask) {
  if (watchOf_.contains(folder)) return true;
  // Two paths naming the same folder get the same descriptor from the kernel, so foldersOf_ can
  // list several paths per descriptor; IN_MASK_ADD adds the new events to that watch instead of
  // replacing them.
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask);
  if (wd < 0) {
    // ENOENT and ENOTDIR are expected when a folder has just gone or is not a folder (IN_ONLYDIR),
    // so they are not logged.
    if (errno != ENOENT && errno != ENOTDIR) {
      log_.problem("application watches",
                   "cannot watch " + folder.string() + ": " + std::strerror(errno));
    }
    return false;
  }
  watchOf_[folder] = wd;
  foldersOf_[wd].push_back(folder);
  return true;
}

// The kernel watch goes only when the last path sharing its descriptor is removed.
void ApplicationFollowers::removeWatch(const fs::path& folder) {
  const auto found = watchOf_.find(folder);
  if (found == watchOf_.end()) return;
  const int wd = found->second;
  watchOf_.erase(found);
  std::vector<fs::path>& folders = foldersOf_[wd];
  std::erase(folders, folder);
  if (folders.empty()) {
    foldersOf_.erase(wd);
    ::inotify_rm_watch(fd_, wd);
  }
}

// Watches the kind's folder of applications and follows each application in it; while it is
// missing, watches the nearest folder above it that exists, for it to come.
void ApplicationFollowers::scanLayout(const SandboxLayout& layout) {
  // Walks up until a folder exists: with applications at /home/u/.var/app and neither .var nor app
  // present, /home/u is watched; has_relative_path stops the walk at the root.
  fs::path watched = layout.applications;
  while (!isFolder(watched) && watched.has_relative_path()) watched = watched.parent_path();
  // A change of the watched folder drops the old watch; the same folder keeps its watch.
  if (const auto old = layoutWatch_.find(layout.kind);
      old != layoutWatch_.end() && old->second != watched) {
    removeWatch(old->second);
  }
  layoutWatch_[layout.kind] = watched;
  addWatch(watched, structureMask);

  std::set<std::string> present;
  std::error_code error;
  // A failed or missing listing ends the loop with nothing present, so every application of this
  // kind is dropped below.
  fs::directory_iterator folder(layout.applications, error);
  for (; !error && folder != fs::directory_iterator(); folder.increment(error)) {
    std::string id = folder->path().filename().string();
    if (!isApplicationId(id) || !isFolder(folder->path())) continue;
    present.insert(id);
    const Key key{layout.kind, id};
    // Applications already followed are left as they are; their changes come through their own
    // watches.
    if (applications_.contains(key)) continue;
    // Past the cap, each new application found is skipped and logged, on every scan.
    if (applications_.size() >= applicationCap) {
      log_.problem("application count",
                   "following only " + std::to_string(applicationCap) + " applications' records");
      continue;
    }
    Application& added = applications_[key];
    added.record = {layout.kind, id, folder->path() / layout.inside};
    added.folder = folder->path();
    arm(added);
    // During start the follow is left to start's ordered pass.
    if (starting_ != nullptr) {
      starting_->push_back(key);
    } else {
      follow(added);
    }
  }
  // Keys are gathered first, because drop erases from the map being iterated.
  std::vector<Key> gone;
  for (const auto& [key, application] : applications_) {
    if (key.first == layout.kind && !present.contains(key.second)) gone.push_back(key);
  }
  for (const Key& key : gone) drop(key);
}

// Watches the application's folder, and its record's folder or the nearest of it that exists.
void ApplicationFollowers::arm(Application& application) {
  // With the application's folder X and a record at X/a/b/rec where only X/a exists, X and X/a are
  // watched; when b appears the event arms again and moves the second watch to X/a/b with
  // recordMask.
  std::vector<fs::path> wanted{application.folder};
  fs::path deepest = application.record.file.parent_path();
  while (deepest != application.folder && !isFolder(deepest)) deepest = deepest.parent_path();
  if (deepest != application.folder) wanted.push_back(deepest);
  // Watches no longer wanted are removed before the wanted ones are added again.
  for (const fs::path& folder : application.watched) {
    if (std::find(wanted.begin(), wanted.end(), folder) == wanted.end()) removeWatch(folder);
  }
  application.watched.clear();
  for (const fs::path& folder : wanted) {
    // Only the record's own folder gets IN_CLOSE_WRITE; when the record lies directly in the
    // application's folder, that folder gets recordMask.
    const bool recordFolder = folder == application.record.file.parent_path();
    // A folder that could not be watched is not kept, so the next arm tries it again.
    if (addWatch(folder, recordFolder ? recordMask : structureMask)) {
      application.watched.push_back(folder);
    }
  }
}

// Mirrors the application's record; a follower is made for a record that is there, or was
// followed before (its mark is there: a record deleted since forgets what it gave).
void ApplicationFollowers::follow(Application& application) {
  // An existing follower only mirrors the record again.
  if (application.follower) return application.follower->mirror();
  const ApplicationRecord& record = application.record;
  const fs::path mark =
      markFolder_ / (std::string(kindName(record.kind)) + "." + record.application + ".state");
  // With neither record nor mark there is nothing to take or forget; a later event on the record's
  // folder calls follow again.
  if (!isThere(record.file) && !isThere(mark)) return;
  log_.detail("following " + record.file.string());
  application.log = std::make_unique<Log>(log_.verbose());
  application.follower = std::make_unique<DesktopFollower>(
      list_, record.file, mark, *application.log, context_, DesktopFollower::Watching::byOwner);
  // The desktop's follower alone tells the policy what it has read: the spans of recording
  // off are kept for it.
  if (policy_ != nullptr) application.follower->obey(*policy_, record.application, false);
  // 0 means no cut: every visit in the record is taken.
  if (followingSince_ != 0) application.follower->ignoreVisitsBefore(followingSince_);
  ItemMapping mapping;
  // Portal paths are deferred in both cases; with a portal they are mapped to the host's, without
  // one the items naming them are removed.
  mapping.deferred = [](const fs::path& path) { return DocumentPortal::isPortalPath(path); };
  if (portal_ != nullptr) {
    mapping.map = [this](std::vector<DesktopRecentItem>& items) { portal_->map(items); };
    mapping.recordedAs = [this](const std::string& command) {
      return portal_->recordedAs(command);
    };
  } else {
    mapping.map = [](std::vector<DesktopRecentItem>& items) {
      std::erase_if(items, [](const DesktopRecentItem& item) {
        const std::optional<fs::path> file = localFileOf(item.document.command);
        return file && DocumentPortal::isPortalPath(*file);
      });
    };
  }
  application.follower->mapItems(std::move(mapping));
  // Started only after the policy, cut-off and mapping are all set.
  application.follower->start();
}

void ApplicationFollowers::drop(const Key& key) {
  const auto found = applications_.find(key);
  if (found == applications_.end()) return;
  // The follower and its log go with the erased entry; the mark file is left where it is.
  for (const fs::path& folder : found->second.watched) removeWatch(folder);
  if (found->second.follower)
    log_.detail("no longer following " + found->second.record.file.string());
  applications_.erase(found);
}

gboolean ApplicationFollowers::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  static_cast<ApplicationFollowers*>(self)->takeEvents();
  // The source stays installed after each batch.
  return G_SOURCE_CONTINUE;
}

// Takes in what the instance holds, then acts once for each layout and application touched.
void ApplicationFollowers::takeEvents() {
  std::set<SandboxKind> layouts;
  std::set<Key> touched;  // to be armed again and mirrored
  bool overflow = false;
  // Aligned to inotify_event, so the events can be read in place from the buffer.
  alignas(inotify_event) std::array<char, 16 * 1024> buffer;
  for (;;) {
    // Reads until the non-blocking read fails, EAGAIN once the queue is empty; EINTR is read
    // again.
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Each event is its header plus `len` bytes of name, padding included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflow event carries no watch; it is handled after the loop by rescanning everything.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        overflow = true;
        continue;
      }
      const auto folders = foldersOf_.find(event->wd);
      // Events for a watch already removed are ignored.
      if (folders == foldersOf_.end()) continue;
      // Events about the watched folder itself carry no name.
      const std::string name = event->len > 0 ? event->name : "";
      for (const fs::path& folder : folders->second) {
        for (const SandboxLayout& layout : layouts_) {
          // The folder lies at or above the applications' folder: watching /home/u for
          // /home/u/.var/app, a ".var" entry counts, and "Documents" does not.
          if (within(layout.applications, folder)) {
            // The folder of applications, or one above it on the way.
            if (folder == layout.applications || (event->mask & selfMask) != 0 ||
                within(layout.applications, folder / name)) {
              layouts.insert(layout.kind);
            }
          } else if (within(folder, layout.applications)) {
            // The first component below the applications' folder is the id: /apps/org.x/data gives
            // "org.x".
            const fs::path inside = folder.lexically_relative(layout.applications);
            const Key key{layout.kind, inside.begin()->string()};
            const auto application = applications_.find(key);
            if (application == applications_.end()) continue;
            const fs::path& record = application->second.record.file;
            // Another file beside the record changes nothing.
            if (folder == record.parent_path() && (event->mask & selfMask) == 0 &&
                name != record.filename()) {
              continue;
            }
            touched.insert(key);
          }
        }
      }
      // application.watched and layoutWatch_ may still name the folder; since watchOf_ no longer
      // does, the next arm or scanLayout adds a new watch.
      if ((event->mask & IN_IGNORED) != 0) {
        // The kernel dropped the watch (its folder went): forget it, to be armed again.
        for (const fs::path& folder : folders->second) watchOf_.erase(folder);
        foldersOf_.erase(folders);
      }
    }
  }
  // After lost events every layout is rescanned and every application armed and mirrored again.
  if (overflow) {
    log_.detail("events of the applications' folders were lost: reading every record again");
    for (const SandboxLayout& layout : layouts_) layouts.insert(layout.kind);
    for (const auto& [key, application] : applications_) touched.insert(key);
  }
  // Layouts are scanned before the touched applications, so new ones exist and gone ones are
  // dropped first; the lookup below skips those dropped.
  for (const SandboxLayout& layout : layouts_) {
    if (layouts.contains(layout.kind)) scanLayout(layout);
  }
  for (const Key& key : touched) {
    const auto application = applications_.find(key);
    if (application == applications_.end()) continue;
    arm(application->second);
    // A followed record that vanished waits instead of being mirrored; one timer serves every
    // deletion, so a deletion 600 ms after the first waits only the remaining 400 ms.
    if (application->second.follower && !isThere(application->second.record.file)) {
      settling_.insert(key);
      if (!settle_) {
        settle_ = Source(g_timeout_source_new(settleMilliseconds), context_,
                         &ApplicationFollowers::onSettled, this);
      }
      continue;
    }
    // Otherwise the application is mirrored, or gets its follower if its record or mark is now
    // there.
    follow(application->second);
  }
}

gboolean ApplicationFollowers::onSettled(gpointer self) {
  auto& followers = *static_cast<ApplicationFollowers*>(self);
  // Cleared first, so a deletion seen from here on starts a timer of its own.
  followers.settle_ = Source();
  const std::set<Key> settled = std::exchange(followers.settling_, {});
  // Those whose folders went are dropped here, forgetting nothing.
  for (const SandboxLayout& layout : followers.layouts_) followers.scanLayout(layout);
  for (const Key& key : settled) {
    const auto application = followers.applications_.find(key);
    if (application == followers.applications_.end()) continue;
    followers.arm(application->second);
    // Applications still there mirror the deletion, so the list forgets what their records gave.
    followers.follow(application->second);
  }
  // One-shot: the source ends after this run.
  return G_SOURCE_REMOVE;
}

}  // namespace pelgrin::service
