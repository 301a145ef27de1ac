// DesktopFollower over inotify and the client library's reader of the desktop's record.
#include "hosts/service/desktop_follower.h"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <pelgrin/desktop_recent.h>

namespace pelgrin::service {
namespace {

// The list holds nine documents: more new items than that only push each other out.
constexpr std::size_t listCapacity = 9;

// A replace by rename, or a write in place that is done.
constexpr std::uint32_t recordWritten = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr std::uint32_t folderGone = IN_DELETE_SELF | IN_MOVE_SELF;

std::string plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

DesktopFollower::DesktopFollower(RecentList& list, std::filesystem::path record,
                                 std::filesystem::path markFile, Log& log)
    : list_(list), record_(std::move(record)), markFile_(std::move(markFile)), log_(log) {}

DesktopFollower::~DesktopFollower() {
  source_.reset();
  if (inotify_ >= 0) ::close(inotify_);
}

void DesktopFollower::start() {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    log_.problem("follow", "cannot follow " + record_.string() + ": " + std::strerror(errno));
    return;
  }
  watchFolder();
  source_ = Source(g_unix_fd_add(inotify_, G_IO_IN, &DesktopFollower::onEvents, this));
  mirror();
}

void DesktopFollower::watchFolder() {
  const std::filesystem::path folder = record_.parent_path();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    log_.problem("follow", "cannot make " + folder.string() + ": " + std::strerror(errno));
  }
  folderWatch_ =
      ::inotify_add_watch(inotify_, folder.c_str(), recordWritten | folderGone | IN_ONLYDIR);
  if (folderWatch_ < 0) {
    log_.problem("follow", "cannot watch " + folder.string() + ": " + std::strerror(errno));
  } else {
    log_.solved("follow", "watching " + folder.string() + " again");
  }
}

bool DesktopFollower::recordChanged() {
  bool changed = false;
  bool folderLost = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;  // EAGAIN: all taken in
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) changed = true;
      if (event->wd != folderWatch_) continue;
      if ((event->mask & (folderGone | IN_IGNORED)) != 0) folderLost = true;
      if ((event->mask & recordWritten) != 0 && event->len > 0 &&
          std::string_view(event->name) == record_.filename().native()) {
        changed = true;
      }
    }
  }
  if (folderLost) {
    // The folder moved or went: follow the record where its name now leads.
    if (folderWatch_ >= 0) ::inotify_rm_watch(inotify_, folderWatch_);
    folderWatch_ = -1;
    log_.detail("the folder of " + record_.string() + " moved or went; watching it again");
    watchFolder();
    changed = true;
  }
  return changed;
}

gboolean DesktopFollower::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& follower = *static_cast<DesktopFollower*>(self);
  if (follower.recordChanged() || follower.pending_) follower.mirror();
  return G_SOURCE_CONTINUE;
}

void DesktopFollower::mirror() {
  if (!markRead_) {
    Result<Mark> read = readMark(markFile_);
    if (!read && read.error().kind != ErrorKind::malformed) {
      // Starting from nothing would record again what the list had and was told to forget.
      log_.problem("mark", read.error().message());
      pending_ = true;
      return;
    }
    if (!read) log_.problem("mark", read.error().message() + "; starting from the newest items");
    mark_ = read ? *read : Mark{};
    markRead_ = true;
    markSaved_ = true;
  }

  Result<std::vector<DesktopRecentItem>> items = readDesktopRecentItems(record_);
  if (!items) {
    log_.problem("desktop record", items.error().message());
    return;
  }
  log_.solved("desktop record", "read " + record_.string() + " again");

  // Items come newest first: the new ones lead.
  const auto firstOld = std::find_if(items->begin(), items->end(), [&](const auto& item) {
    return mark_ && item.visited <= *mark_;
  });
  const auto newCount = static_cast<std::size_t>(firstOld - items->begin());
  if (newCount > 0) {
    std::vector<Document> newestFirst;
    for (std::size_t i = 0; i < std::min(newCount, listCapacity); ++i) {
      newestFirst.push_back((*items)[i].document);
    }
    log_.detail("recording " + plural(newestFirst.size(), "document") + " of " +
                plural(newCount, "new item") + " in " + record_.string());
    // One write for them all, oldest first. After a failed write, one record each: a record
    // always writes, so that what a failed one left in this process's list is written too.
    Result<RecordReport> recorded = RecordReport{};
    if (listFailed_) {
      for (auto document = newestFirst.rbegin(); document != newestFirst.rend() && recorded;
           ++document) {
        Result<void> one = list_.record(document->title, document->command);
        if (one) continue;
        const ErrorKind kind = one.error().kind;
        if (kind == ErrorKind::textTooLong || kind == ErrorKind::unusableDocument) {
          recorded->skipped.push_back(SkippedDocument{*document, one.error()});
        } else {
          recorded = one.error();
        }
      }
    } else {
      recorded = list_.recordAll(newestFirst);
    }
    listFailed_ = !recorded;
    if (!recorded) {
      log_.problem("list",
                   "cannot record the desktop's recent files: " + recorded.error().message());
      pending_ = true;
      return;
    }
    log_.solved("list", "recorded the desktop's recent files again");
    for (const SkippedDocument& skipped : recorded->skipped) {
      log_.detail("skipped " + skipped.document.command + ": " + skipped.error.message());
    }
    mark_ = items->front().visited;
    markSaved_ = false;
  }
  if (!markSaved_) {
    if (Result<void> written = writeMark(markFile_, *mark_); !written) {
      log_.problem("mark", written.error().message());
      pending_ = true;
      return;
    }
    log_.solved("mark", "wrote " + markFile_.string() + " again");
    markSaved_ = true;
  }
  pending_ = false;
}

}  // namespace pelgrin::service
