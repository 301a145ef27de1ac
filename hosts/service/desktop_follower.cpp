// DesktopFollower over a FileWatch and the client library's reader of the desktop's record.
#include "hosts/service/desktop_follower.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <pelgrin/desktop_recent.h>
#include <pelgrin/names.h>

namespace pelgrin::service {
namespace {

std::string plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

DesktopFollower::DesktopFollower(RecentList& list, std::filesystem::path record,
                                 std::filesystem::path markFile, Log& log, GMainContext* context)
    : list_(list),
      record_(std::move(record)),
      markFile_(std::move(markFile)),
      log_(log),
      context_(context),
      retry_(context, [this] {
        if (!watch_) watch();
        mirror();
      }) {}

void DesktopFollower::start() {
  watch();
  mirror();
}

void DesktopFollower::watch() {
  Result<FileWatch> started = FileWatch::start(record_, {.writesInPlace = true});
  if (!started) {
    log_.problem("follow", "cannot follow " + record_.string() + ": " + started.error().message());
    failed();
    return;
  }
  watch_.emplace(std::move(started).value());
  events_ = readableSource(watch_->fileDescriptor(), context_, &DesktopFollower::onEvents, this);
  log_.solved("follow", "following " + record_.string() + " again");
}

gboolean DesktopFollower::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& follower = *static_cast<DesktopFollower*>(self);
  if (follower.watch_->fileChanged() || follower.pending_) follower.mirror();
  return G_SOURCE_CONTINUE;
}

void DesktopFollower::failed() {
  pending_ = true;
  retry_.failed();
}

bool DesktopFollower::recordMissing() const {
  std::error_code error;
  return !std::filesystem::exists(record_, error) && !error;
}

// Reads the mark once. A garbage mark is set aside, and the record as it is counts as seen:
// nothing the person forgot comes back. One that cannot be read stops the following until it
// can: starting over would record again what the person forgot.
bool DesktopFollower::loadMark(std::int64_t now) {
  if (markLoaded_) return true;
  Result<StoredMark> read = readMark(markFile_, now);
  if (!read) {
    log_.problem("mark", read.error().message() + "; not following until it can be read");
    return false;
  }
  if (read->state == StoredMark::State::garbage) {
    Result<std::filesystem::path> aside = setMarkAside(markFile_);
    if (!aside) {
      log_.problem("mark", "cannot read " + markFile_.string() + ": " + read->reason +
                               ", and cannot set it aside: " + aside.error().reason);
      return false;
    }
    log_.problem("mark", "cannot read " + markFile_.string() + ": " + read->reason +
                             "; set aside as " + aside->string() +
                             ", following from what the record holds now");
    rebuildMark_ = true;
    markSaved_ = false;
  } else {
    log_.solved("mark", "read " + markFile_.string() + " again");
    if (read->state == StoredMark::State::present) mark_ = read->mark;
    markSaved_ = true;
  }
  markLoaded_ = true;
  return true;
}

void DesktopFollower::mirror() {
  const std::int64_t now = g_get_real_time();
  if (!loadMark(now)) return failed();

  MarkScan scan(rebuildMark_ ? std::nullopt : mark_, now);
  Result<std::vector<DesktopRecentItem>> items = readDesktopRecentItems(
      record_,
      DesktopRecordQuery{.wanted = [&](const DesktopRecentItem& item) { return scan.isNew(item); },
                         // More than the list holds only push each other out.
                         .most = listCapacity,
                         .pipes = false});
  if (!items) {
    // No record yet is how a fresh account starts, not a problem.
    if (recordMissing()) {
      log_.notice("desktop record", "no " + record_.string() + " yet");
    } else {
      log_.problem("desktop record", items.error().message());
    }
    // The next change of the record, which the watch tells, is the next try.
    pending_ = false;
    retry_.succeeded();
    return;
  }
  log_.solved("desktop record", "read " + record_.string() + " again");

  if (!rebuildMark_ && !items->empty()) {
    std::vector<Document> newestFirst;
    for (DesktopRecentItem& item : *items) newestFirst.push_back(std::move(item.document));
    log_.detail("recording " + plural(newestFirst.size(), "new document") + " of " +
                record_.string());
    Result<RecordReport> recorded = list_.recordAll(newestFirst);
    if (!recorded) {
      log_.problem("list",
                   "cannot record the desktop's recent files: " + recorded.error().message());
      return failed();
    }
    log_.solved("list", "recorded the desktop's recent files again");
    for (const SkippedDocument& skipped : recorded->skipped) {
      log_.detail("skipped " + skipped.document.command + ": " + skipped.error.message());
    }
  }
  if (std::optional<Mark> advanced = scan.advanced(); advanced != mark_) {
    mark_ = std::move(advanced);
    markSaved_ = false;
  }
  if (!markSaved_ && mark_) {
    if (Result<void> written = writeMark(markFile_, *mark_); !written) {
      log_.problem("mark", written.error().message());
      return failed();
    }
    log_.solved("mark", "wrote " + markFile_.string() + " again");
  }
  markSaved_ = true;
  rebuildMark_ = false;
  pending_ = false;
  retry_.succeeded();
}

}  // namespace pelgrin::service
