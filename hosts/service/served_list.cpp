// ServedList over the client library.
#include "hosts/service/served_list.h"

#include <sys/stat.h>

#include <utility>

#include <pelgrin/documents.h>
#include <pelgrin/private_places.h>

namespace pelgrin::service {

// Only stores its parts: nothing is heard, watched or published until start.
ServedList::ServedList(RecentList list, ListView& view, Log& log, ListWorker& worker)
    : list_(std::move(list)), view_(view), log_(log), worker_(worker) {}

ServedList::~ServedList() {
  // The descriptor's source is removed first, so no event reaches the list while the change
  // handler is being cleared.
  listEvents_.reset();
  (void)list_.onChange(nullptr);
}

void ServedList::start(std::function<void()> tellChanged) {
  tellChanged_ = std::move(tellChanged);
  hear();
  // Without a descriptor, changes by others go unwatched and are only logged; the first view is
  // still published.
  if (Result<int> descriptor = list_.changeDescriptor(); descriptor) {
    listEvents_ = readableSource(*descriptor, worker_.context(), &ServedList::onListEvents, this);
  } else {
    log_.problem("changes",
                 "not watching the list for changes by others: " + descriptor.error().message());
  }
  publish();
}

// Every change, whoever made it, becomes one Changed signal. Asking reads the list, so a list
// that cannot be read yet is asked again at the next event.
void ServedList::hear() {
  // Returns early once registered; otherwise each write, forget and event retries the
  // registration.
  if (hearing_) return;
  Result<void> heard = list_.onChange([this](const std::string&) {
    // Inside the list's call: the view is read again once it has returned.
    if (!std::exchange(changed_, true)) worker_.post([this] { settle(); });
  });
  hearing_ = heard.ok();
  if (hearing_) {
    log_.solved("changes", "telling the list's changes again");
  } else {
    log_.problem("changes", "not telling changes: " + heard.error().message());
  }
}

gboolean ServedList::onListEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& served = *static_cast<ServedList*>(self);
  served.hear();
  // A settle posted by the handler during dispatch later finds changed_ cleared by the settle
  // below and does nothing.
  if (Result<bool> changed = served.list_.dispatchChanges(); changed && *changed) {
    served.changed_ = true;
  }
  served.settle();
  return G_SOURCE_CONTINUE;
}

void ServedList::publish() {
  Result<std::vector<ListEntry>> entries = list_.entries();
  if (entries) {
    view_.publish(*entries);
    if (searchView_ != nullptr) searchView_->publish(*entries);
  } else {
    // A read error is published so that List answers with it; the searches then find nothing.
    view_.publish(entries.error());
    if (searchView_ != nullptr) searchView_->publish({});  // nothing found in an unread list
  }
}

void ServedList::settle() {
  // The flag is cleared before publishing, so a change heard during publish or tellChanged posts a
  // fresh settle. Publishing first means that whoever hears Changed reads the new view.
  if (!std::exchange(changed_, false)) return;
  publish();
  if (tellChanged_) tellChanged_();
}

Result<void> ServedList::write(const WriteCall& call) {
  hear();
  if (const auto* record = std::get_if<RecordCall>(&call)) {
    return list_.record(record->title, record->address);
  }
  if (const auto* recordFile = std::get_if<RecordFileCall>(&call)) {
    Result<Document> document = recordableFile(recordFile->file);
    if (!document) return document.error();
    // A file is recorded as every host records one: kept apart from another document of its name.
    Result<RecordReport> report = list_.recordAll(std::span(&*document, 1));
    if (!report) return report.error();
    if (!report->skipped.empty()) return report->skipped.front().error;
    return {};
  }
  if (const auto* forget = std::get_if<ForgetCall>(&call)) return list_.forget(forget->title);
  if (std::holds_alternative<ClearCall>(call)) {
    Result<std::uint32_t> cleared = list_.clear();
    // Clear answers only success or the error; how many were cleared is not passed on.
    if (!cleared) return cleared.error();
    return {};
  }
  // Any other kind of call is refused as not a write.
  return Error{ErrorKind::componentFailed, "", "not a write of the list"};
}

Result<std::uint32_t> ServedList::forgetUnder(const std::string& folder) {
  hear();
  const std::vector<std::filesystem::path> folders = judgedPaths(folder);
  // An empty result means that `folder` names no local path.
  if (folders.empty()) {
    return Error{ErrorKind::unusableDocument, "",
                 "not an absolute path or a file:// URI of this host: " + folder};
  }
  Result<std::vector<ListEntry>> entries = list_.entries();
  if (!entries) return entries.error();
  std::vector<std::string> titles;
  for (const ListEntry& entry : *entries) {
    // All matching titles are forgotten in one forgetAll call, and the count returned is the size
    // of what it gives back.
    if (liesUnder(entry.command, folders)) titles.push_back(entry.title);
  }
  Result<std::vector<std::string>> forgotten = list_.forgetAll(titles);
  if (!forgotten) return forgotten.error();
  return static_cast<std::uint32_t>(forgotten->size());
}

Result<Document> recordableFile(const std::string& pathOrUri) {
  std::optional<std::filesystem::path> path = localFileOf(pathOrUri);
  if (!path) {
    return Error{ErrorKind::unusableDocument, "",
                 "not an absolute path or a file:// URI of this host: " + pathOrUri};
  }
  struct stat status {};
  // Only an existing file that is not regular, such as a folder, is refused here; when stat fails,
  // the path goes on to fileDocument.
  if (::stat(path->c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return Error{ErrorKind::fileUnusable, path->string(), "not a regular file"};
  }
  return fileDocument(*path);
}

}  // namespace pelgrin::service
