// RecentList: the component loaded and registered, one folder content kept for the list's life
// (so that it is the folder the component tells of changes), and every call run through runCall.
#include <pelgrin/recent_list.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include <pelgrin/locations.h>
#include <pelgrin/names.h>
#include <pelgrin/opener.h>

#include "client/calls.h"
#include "client/contents.h"
#include "client/file_titles.h"
#include "client/list_file.h"
#include "client/module.h"
#include "hostplatform/host_control.h"
#include "platform/list_limit.h"
#include "platform/memory.h"

namespace pelgrin {

using client::Content;

namespace {

// The component keeps one list per process, read from the directory the settings name.
struct OpenLists {
  std::filesystem::path directory;
  int count = 0;
};
OpenLists openLists;

// A fixed-size text field of the version record: up to its first zero byte, or all of it.
std::string field(const char* bytes, std::size_t size) {
  return std::string(bytes, ::strnlen(bytes, size));
}

// The library's version record, field by field.
VersionInfo versionOf(const client::ModuleExports& module) {
  struct Free {
    void operator()(platform::VersionRecord* record) const noexcept {
      platform::freeMemory(record);
    }
  };
  const std::unique_ptr<platform::VersionRecord, Free> record(module.version());
  if (!record) {
    throw Failure(
        Error{ErrorKind::componentFailed, "", "the component library gave no version record"});
  }
  return VersionInfo{field(record->buildTime, sizeof record->buildTime),
                     field(record->buildDate, sizeof record->buildDate),
                     field(record->versionNumber, sizeof record->versionNumber),
                     field(&record->versionLetter, 1),
                     field(record->buildNumber, sizeof record->buildNumber)};
}

// The list file as a change leaves it: a writer replaces it, so that any change gives it another
// inode, and one that writes in place another size or time. `exists` is false for no file.
struct ListVersion {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;

  friend bool operator==(const ListVersion&, const ListVersion&) = default;
};

std::int64_t nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

ListVersion versionOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  return ListVersion{true,
                     status.st_dev,
                     status.st_ino,
                     status.st_size,
                     nanoseconds(status.st_mtim),
                     nanoseconds(status.st_ctim)};
}

// The folder's notice, for the host's callback.
std::string refreshNotice() {
  return std::string(refreshNoticeName.begin(), refreshNoticeName.end());
}

// The documents of `listed` that recording `newestFirst` leaves beyond the list's capacity.
std::vector<Document> pushedOut(const std::vector<Document>& listed,
                                const std::vector<Document>& newestFirst) {
  std::vector<std::string> titles;
  for (const Document& document : newestFirst) {
    std::string title = client::storedText(document.title);
    if (std::find(titles.begin(), titles.end(), title) == titles.end()) {
      titles.push_back(std::move(title));
    }
  }
  std::size_t kept = std::min<std::size_t>(titles.size(), listCapacity);
  std::vector<Document> out;
  for (const Document& entry : listed) {
    if (std::find(titles.begin(), titles.end(), entry.title) != titles.end()) continue;
    if (kept < listCapacity) {
      ++kept;
    } else {
      out.push_back(Document{entry.title, entry.command});
    }
  }
  return out;
}

}  // namespace

struct RecentList::State {
  explicit State(std::filesystem::path listDirectory) : directory(std::move(listDirectory)) {
    ++openLists.count;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (folder) folder->removeChangeListener(relay.ref);
    folder.reset();
    --openLists.count;
  }

  // The folder content, made on first use and kept. A list file that cannot be read fails the
  // call, and the folder is not kept, so that the next call reads the file again.
  const Content& openedFolder() {
    if (!folder) {
      const host::FailureScope failures;
      Content made = madeFolder();
      client::throwIfFailed(failures);
      made.addChangeListener(relay.ref);
      folder.emplace(std::move(made));
    }
    return *folder;
  }

  // InitPelgrin registers nothing when memory runs out while it registers, and registers when
  // called again: so when no content is made, the component is registered once more.
  Content madeFolder() {
    try {
      return Content(folderUrl);
    } catch (const Failure& failure) {
      if (failure.error().kind != ErrorKind::componentFailed) throw;
    }
    module.init();
    return Content(folderUrl);
  }

  // Runs one append of the component's and tells the callback of its notice only when the
  // write succeeded: the component sends it after every append, written or not.
  template <class Append>
  void appendThenTell(Append append) {
    const host::FailureScope failures;
    std::optional<std::string> notice;
    {
      heldNotice = &notice;
      struct Unhold {
        State& state;
        ~Unhold() { state.heldNotice = nullptr; }
      } unhold{*this};
      append();
    }
    client::throwIfFailed(failures);
    if (notice) tellChange(*notice);
  }

  // A notice of the component's: held while an append runs, told at once otherwise.
  void heardNotice(const std::string& notice) {
    if (heldNotice != nullptr) {
      *heldNotice = notice;
    } else {
      tellChange(notice);
    }
  }

  // Tells the host's callback of a change, and notes the list file as the change left it, so
  // that the watch does not tell it again.
  void tellChange(const std::string& notice) {
    if (watch) toldOf = versionOf(directory / listFileName);  // only the watch compares it
    // As with the component's own notices, nothing the callback throws reaches the caller of a
    // change that was made.
    if (callback) {
      try {
        callback(notice);
      } catch (...) {
      }
    }
  }

  std::filesystem::path directory;
  LockWaitCallback onLockWait;
  ChangeCallback callback;
  std::optional<std::string>* heldNotice = nullptr;  // where an append's notice waits, if one runs
  ListVersion toldOf;
  std::optional<ListWatch> watch;
  client::ModuleExports module;
  host::Made<client::ChangeRelay> relay;
  std::optional<Content> folder;
};

Result<RecentList> RecentList::open(const ListOptions& options) {
  return client::runCall([&] {
    if (openLists.count > 0 && openLists.directory != options.directory) {
      throw Failure(Error{ErrorKind::listInUse, options.directory.string(),
                          "this process has the list in " + openLists.directory.string() +
                              " open; the component keeps one list per process"});
    }
    auto state = std::make_unique<State>(options.directory);
    state->onLockWait = options.onLockWait;
    state->module = client::loadModule(options.module.empty() ? modulePath() : options.module);
    state->relay = host::make<client::ChangeRelay, platform::ChangeListener>();
    if (!state->relay.object) throw std::bad_alloc();
    state->relay.object->callback = [&state = *state](const std::string& notice) {
      state.heardNotice(notice);
    };
    // The settings must be in place before the first content exists: it opens the list then.
    openLists.directory = options.directory;
    host::useSettingsDirectory(options.directory.string());
    state->module.init();
    return RecentList(std::move(state));
  });
}

RecentList::RecentList(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
RecentList::RecentList(RecentList&& other) noexcept = default;
RecentList& RecentList::operator=(RecentList&& other) noexcept = default;
RecentList::~RecentList() = default;

const std::filesystem::path& RecentList::directory() const noexcept {
  return state_->directory;
}

std::filesystem::path RecentList::listFile() const {
  return state_->directory / listFileName;
}

Result<std::vector<ListEntry>> RecentList::entries() {
  return client::runCall([&] {
    std::vector<ListEntry> entries;
    for (const std::string& child : client::openFolder(state_->openedFolder())) {
      entries.push_back(client::readEntry(child));
    }
    return entries;
  });
}

Result<ListEntry> RecentList::entry(int position) {
  return client::runCall([&] {
    const std::string wanted = std::to_string(position);
    for (const std::string& child : client::openFolder(state_->openedFolder())) {
      if (child == wanted) return client::readEntry(child);
    }
    throw Failure(client::noEntryAt(listFile(), position));
  });
}

Result<ListEntry> RecentList::entryTitled(std::string_view title) {
  return client::runCall([&] {
    // As record stored it, so that the bytes that recorded a title find it.
    const std::string wanted = client::storedText(title);
    for (const std::string& child : client::openFolder(state_->openedFolder())) {
      ListEntry entry = client::readEntry(child);
      if (entry.title == wanted) return entry;
    }
    throw Failure(client::noEntryTitled(listFile(), title));
  });
}

Result<std::vector<Property>> RecentList::properties(std::string_view url) {
  return client::runCall([&] {
    state_->openedFolder();  // so that a list that cannot be read is reported as such
    return client::readProperties(Content(url));
  });
}

Result<std::vector<PropertyInfo>> RecentList::catalog() {
  return client::runCall([&] { return state_->openedFolder().catalog(); });
}

Result<std::vector<std::string>> RecentList::commandNames() {
  return client::runCall([&] { return state_->openedFolder().commandNames(); });
}

Result<VersionInfo> RecentList::version() {
  return client::runCall([&] { return versionOf(state_->module); });
}

Result<void> RecentList::record(std::string_view title, std::string_view command) {
  return client::runCall([&] {
    // The component would store such a text cut, and say nothing.
    client::checkLength("title", title);
    client::checkLength("command", command);
    client::checkDocument(title, command);
    // Recording into a list that could not be read would write it back without its documents;
    // openedFolder refuses first.
    const Content& folder = state_->openedFolder();
    const auto watch = client::relayLockWaits(state_->onLockWait);
    state_->appendThenTell([&] { client::appendEntry(folder, title, command); });
  });
}

Result<RecordReport> RecentList::recordAll(std::span<const Document> newestFirst,
                                           FileTitles files) {
  return client::runCall([&] {
    RecordReport report;
    std::vector<Document> recordable;
    for (const Document& document : newestFirst) {
      try {
        client::checkLength("title", document.title);
        client::checkLength("command", document.command);
        client::checkDocument(document.title, document.command);
        recordable.push_back(document);
      } catch (const Failure& failure) {
        report.skipped.push_back(SkippedDocument{document, failure.error()});
      }
    }
    if (recordable.empty()) return report;
    // Titles and commands only: an entry's type would have the component look it up.
    std::vector<Document> held;
    for (const std::string& child : client::openFolder(state_->openedFolder())) {
      held.push_back(client::readDocument(child));
    }
    std::vector<client::Retitling> retitled;
    if (files == FileTitles::apart) {
      client::FilesApart apart = client::withFilesApart(std::move(recordable), held);
      recordable = std::move(apart.newestFirst);
      retitled = std::move(apart.retitled);
    }
    report.documents = recordable;
    const auto same = [](const Document& document, const Document& entry) {
      return client::storedText(document.title) == entry.title &&
             client::storedText(document.command) == entry.command;
    };
    // Of more than the list keeps, only the newest would stay.
    const std::size_t kept = std::min<std::size_t>(recordable.size(), listCapacity);
    if (held.size() >= kept &&
        std::equal(recordable.begin(), recordable.begin() + kept, held.begin(), same)) {
      return report;
    }
    for (const Document& document : recordable) {
      const auto listed = std::find_if(held.begin(), held.end(), [&](const Document& entry) {
        return entry.title == client::storedText(document.title);
      });
      if (listed != held.end() && listed->command != client::storedText(document.command)) {
        report.replaced.push_back(Replacement{document.title, listed->command});
      }
    }
    report.recorded = recordable.size();
    report.pushedOut = pushedOut(held, recordable);
    if (recordable.size() == 1 && retitled.empty()) {
      // One document is one append of the component's, on the list file it keeps open.
      const auto watch = client::relayLockWaits(state_->onLockWait);
      state_->appendThenTell([&] {
        client::appendEntry(state_->openedFolder(), recordable[0].title, recordable[0].command);
      });
      return report;
    }
    client::recordDocuments(state_->directory, recordable, state_->onLockWait, retitled);
    // The component sends its notice for its own appends only; this write is told the same way.
    state_->tellChange(refreshNotice());
    return report;
  });
}

Result<void> RecentList::open(const ListEntry& entry) {
  if (Result<void> started = startOpener(entry.command); !started) return started;
  return record(entry.title, entry.command);
}

Result<void> RecentList::forget(std::string_view title) {
  Result<void> forgotten = forgetDocument(state_->directory, title, state_->onLockWait);
  if (forgotten) state_->tellChange(refreshNotice());
  return forgotten;
}

Result<std::vector<std::string>> RecentList::forgetAll(std::span<const std::string> titles) {
  Result<std::vector<std::string>> forgotten =
      forgetDocuments(state_->directory, titles, state_->onLockWait);
  if (forgotten && !forgotten->empty()) state_->tellChange(refreshNotice());
  return forgotten;
}

Result<std::uint32_t> RecentList::clear() {
  Result<std::uint32_t> cleared = clearDocuments(state_->directory, state_->onLockWait);
  // An empty list is not written: nothing changed.
  if (cleared && *cleared > 0) state_->tellChange(refreshNotice());
  return cleared;
}

Result<void> RecentList::onChange(ChangeCallback callback) {
  if (!callback) {
    state_->callback = nullptr;
    return {};
  }
  return client::runCall([&] {
    const Content& folder = state_->openedFolder();
    state_->callback = std::move(callback);
    // The component tells the folder that "open" ran on last.
    client::openFolder(folder);
  });
}

Result<int> RecentList::changeDescriptor() {
  if (!state_->watch) {
    Result<ListWatch> started = ListWatch::start(state_->directory);
    if (!started) return started.error();
    state_->watch.emplace(std::move(started).value());
    // What is on disk now is what the host reads next: only later changes are news.
    state_->toldOf = versionOf(listFile());
  }
  return state_->watch->fileDescriptor();
}

Result<bool> RecentList::dispatchChanges() {
  return client::runCall([&] {
    if (!state_->watch || !state_->watch->listChanged()) return false;
    if (versionOf(listFile()) == state_->toldOf) return false;
    state_->tellChange(refreshNotice());
    return true;
  });
}

Result<ListWatch> RecentList::watch() const {
  return ListWatch::start(state_->directory);
}

Result<VersionInfo> moduleVersion(const std::filesystem::path& module) {
  return client::runCall(
      [&] { return versionOf(client::loadModule(module.empty() ? modulePath() : module)); });
}

}  // namespace pelgrin
