// DesktopFollower over a FileWatch and the client library's reader of the desktop's record.
#include "hosts/service/desktop_follower.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <pelgrin/desktop_recent.h>
#include <pelgrin/documents.h>
#include <pelgrin/names.h>

namespace pelgrin::service {
namespace {

std::string plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

DesktopFollower::DesktopFollower(RecentList& list, std::filesystem::path record,
                                 std::filesystem::path markFile, Log& log, GMainContext* context,
                                 Watching watching)
    : list_(list),
      record_(std::move(record)),
      markFile_(std::move(markFile)),
      log_(log),
      context_(context),
      retry_(context,
             [this] {
               if (!watch_ && watching_ == Watching::own) watch();
               mirror();
             }),
      watching_(watching) {}

void DesktopFollower::start() {
  if (watching_ == Watching::own) watch();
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

// What the policy says of `item`, counting the record's application among its applications.
std::optional<Refusal> DesktopFollower::refusalOf(const DesktopRecentItem& item) const {
  if (policy_ == nullptr) return std::nullopt;
  if (application_.empty()) {
    return policy_->refusal(Recording{item.document.command, item.visited, &item});
  }
  DesktopRecentItem named = item;
  named.applications.push_back(application_);
  return policy_->refusal(Recording{named.document.command, named.visited, &named});
}

bool DesktopFollower::isDeferred(const DesktopRecentItem& item) const {
  if (!mapping_.deferred) return false;
  const std::optional<std::filesystem::path> file = localFileOf(item.document.command);
  return file && mapping_.deferred(*file);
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

// A record that is gone while its folder is there was deleted: a clear, as people are advised to
// clear the history. A folder that is gone was moved away (another disk, a sync), which clears
// nothing.
bool DesktopFollower::recordDeleted() const {
  std::error_code error;
  return recordMissing() && std::filesystem::is_directory(record_.parent_path(), error);
}

// Whether the record's folder is another one than at the last read: a folder moved into its
// place holds another record, whose lacks are no clear of the first.
bool DesktopFollower::sameFolderAsBefore() {
  struct stat status {};
  std::optional<std::pair<dev_t, ino_t>> folder;
  if (::stat(record_.parent_path().c_str(), &status) == 0) {
    folder.emplace(status.st_dev, status.st_ino);
  }
  const bool same = !folder_ || folder_ == folder;
  folder_ = folder;
  return same;
}

void DesktopFollower::recordedOtherwise() {
  Result<std::vector<ListEntry>> entries = list_.entries();
  if (!entries || entries->empty() || !mark_ || !mark_->taken.erase(entries->front().command)) {
    return;
  }
  if (Result<void> written = writeMark(markFile_, *mark_); !written) {
    log_.problem("mark", written.error().message());
    markSaved_ = false;
    failed();
  }
}

void DesktopFollower::mirror() {
  if (std::optional<Refusal> off = policy_ ? policy_->offNow() : std::nullopt) {
    // Nothing is read while recording is off; what is visited meanwhile is left out when it is
    // read, by its time.
    if (tellsPolicy_) policy_->followingRests(off->message);
    pending_ = false;
    return;
  }
  if (policy_ && tellsPolicy_) policy_->followingRests(std::nullopt);
  const std::int64_t now = g_get_real_time();
  if (!loadMark(now)) return failed();

  MarkScan scan(rebuildMark_ ? std::nullopt : mark_, now);
  std::set<std::string> taken = mark_ ? mark_->taken : std::set<std::string>{};
  // Of what the record holds, only what was taken from it matters here: a set of every address
  // of a record of hundreds of thousands of items would cost tens of megabytes.
  std::set<std::string> inRecord;
  std::size_t leftOut = 0;
  std::size_t whileOff = 0;
  Result<std::vector<DesktopRecentItem>> items = readDesktopRecentItems(
      record_,
      DesktopRecordQuery{
          .wanted =
              [&](const DesktopRecentItem& item) {
                const std::string command = mapping_.recordedAs
                                                ? mapping_.recordedAs(item.document.command)
                                                : item.document.command;
                if (taken.contains(command)) inRecord.insert(command);
                // What is refused counts as seen all the same.
                if (!scan.isNew(item)) return false;
                if (item.visited < ignoredBefore_) {
                  ++whileOff;
                  return false;
                }
                // A deferred file is judged once mapped.
                if (isDeferred(item)) return true;
                const std::optional<Refusal> refused = refusalOf(item);
                if (!refused) return true;
                ++(refused->name == "PrivatePlace" ? leftOut : whileOff);
                return false;
              },
          // More than the list holds only push each other out.
          .most = listCapacity,
          .pipes = false,
          .keptUnseen = mapping_.deferred
                            ? [&](const std::string& path) { return mapping_.deferred(path); }
                            : std::function<bool(const std::string&)>()});
  if (!items && recordDeleted()) {
    log_.notice("desktop record", "no " + record_.string() + " yet");
    items = std::vector<DesktopRecentItem>{};
  } else if (!items) {
    // A record cut mid-write or out of reach forgets nothing; its next change is the next try.
    if (recordMissing()) {
      log_.notice("desktop record", "no " + record_.string() + " yet");
    } else {
      log_.problem("desktop record", items.error().message());
    }
    return settled();
  } else {
    log_.solved("desktop record", "read " + record_.string() + " again");
  }

  const bool sameFolder = sameFolderAsBefore();
  if (leftOut > 0 && !rebuildMark_) {
    log_.detail("left out " + plural(leftOut, "new document") + " of " + record_.string() +
                " in private places");
  }
  if (whileOff > 0 && !rebuildMark_) {
    log_.detail("left out " + plural(whileOff, "new document") + " of " + record_.string() +
                " visited while recording was off");
  }
  if (!rebuildMark_ && !items->empty() && mapping_.map) {
    mapping_.map(*items);
    std::erase_if(*items,
                  [&](const DesktopRecentItem& item) { return refusalOf(item).has_value(); });
  }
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
    for (const Document& document : recorded->documents) {
      taken.insert(document.command);
      inRecord.insert(document.command);
    }
  }
  std::optional<Mark> advanced = scan.advanced();
  bool forgotten = true;
  if (advanced || !taken.empty()) {
    if (!advanced) advanced = mark_.value_or(Mark{});
    if (!sameFolder) std::erase_if(taken, [&](const auto& a) { return !inRecord.contains(a); });
    forgotten = forgetLeftBehind(inRecord, taken);
    advanced->taken = std::move(taken);
  }
  if (advanced != mark_) {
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
  if (policy_ && tellsPolicy_ && mark_) policy_->seenUntil(mark_->until);
  if (!forgotten) return failed();
  settled();
}

// Nothing of the read waits for another try; a watch that could not be set still does, until it
// holds, whatever else succeeds meanwhile.
void DesktopFollower::settled() {
  pending_ = false;
  if (watch_ || watching_ != Watching::own) {
    retry_.succeeded();
  } else {
    retry_.failed();
  }
}

// Forgets the documents taken from the record that it no longer holds, and narrows `taken` to
// what the list still holds (another process may have forgotten or cleared them, or newer
// documents pushed them out). False when the list could not be read or written: `taken` is then
// left as it was, to be tried again.
bool DesktopFollower::forgetLeftBehind(const std::set<std::string>& inRecord,
                                       std::set<std::string>& taken) {
  Result<std::vector<ListEntry>> entries = list_.entries();
  if (!entries) {
    log_.problem("list", "cannot read the list: " + entries.error().message());
    return false;
  }
  std::set<std::string> listed;
  for (const ListEntry& entry : *entries) {
    if (!taken.contains(entry.command)) continue;
    if (inRecord.contains(entry.command)) {
      listed.insert(entry.command);
      continue;
    }
    log_.detail("forgetting " + entry.title + ": the desktop's record no longer holds it");
    if (Result<void> forgotten = list_.forget(entry.title);
        !forgotten && forgotten.error().kind != ErrorKind::noSuchEntry) {
      log_.problem("list", "cannot forget what the desktop forgot: " + forgotten.error().message());
      return false;
    }
  }
  taken = std::move(listed);
  return true;
}

}  // namespace pelgrin::service
