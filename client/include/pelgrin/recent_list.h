// RecentList: the recent documents list as a host works with it. It loads the component library,
// offers the list's directory to it as the application's settings, registers the component
// (InitPelgrin), and from then on does everything through the service directory, contents
// bound to URLs and their interfaces, exactly as any desktop host would; forgetting documents,
// which the component has no command for, goes through the platform's list file itself.
//
// Every call that can fail returns the Error of that call. The list is read afresh when another
// process changed it, so a long-lived host always sees what is on disk.
//
// One thread at a time: the component has no locks. The component keeps one list per process,
// so all RecentLists alive in a process share one directory; the library stays loaded until the
// process ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/error.h>
#include <pelgrin/export.h>
#include <pelgrin/list_watch.h>
#include <pelgrin/values.h>

namespace pelgrin {

// A document recorded under a title that the list held with another command.
struct Replacement {
  std::string title;
  std::string previousCommand;
};

// A document that recordAll left out, and why (textTooLong: a title or command longer than the
// list holds).
struct SkippedDocument {
  Document document;
  Error error;
};

// What recordAll did: how many documents it recorded (none when they were the newest already),
// which titles now stand for another document, and which documents it could not record.
struct RecordReport {
  std::size_t recorded = 0;
  // The documents given, newest first, as the list holds them: a file's title told apart from
  // another document's (see FileTitles). Those skipped are not among them.
  std::vector<Document> documents;
  std::vector<Replacement> replaced;
  std::vector<SkippedDocument> skipped;
  // The documents the list held that it keeps no longer: the oldest, beyond the nine it keeps.
  std::vector<Document> pushedOut;
};

// How recordAll titles a file that it is given under the file's own name (a local file://
// command whose last path segment is the title), as fileDocument and the desktop's record name
// them: apart, or as given.
enum class FileTitles {
  // A file keeps the title its entry has when the list holds it already; when another document
  // holds its name, it is titled by its name and the shortest end of its folder path that
  // differs from that document's: "README.md — b".
  apart,
  // Titles are keys, as the contract has them: a title held already is replaced.
  asGiven,
};

// Told while a write (record, forget, clear) waits for the list's lock, which another process
// holds: when the wait begins (0), then at most a tenth of a second apart, with the time waited
// so far, so that a host can show that it waits. When the holder has made no progress for a few
// seconds the write fails with ErrorKind::locked, writing nothing. It runs inside the write and
// must not call back into the list.
using LockWaitCallback = std::function<void(std::chrono::milliseconds waited)>;

struct ListOptions {
  std::filesystem::path directory;  // the list's directory, which must exist (listDirectory())
  std::filesystem::path module;     // the component library; empty for modulePath()
  LockWaitCallback onLockWait{};    // may be empty
};

// The most a title or a command may hold, in bytes of UTF-8 (ill-formed sequences count as the
// replacement characters they become): a longer one is refused with ErrorKind::textTooLong.
inline constexpr std::size_t maxTextBytes = 0xFFFF;

class PELGRIN_HOST_API RecentList {
 public:
  // Loads the component library (once per process) and registers the component. Fails with
  // moduleUnusable, or listInUse while a RecentList of another directory is alive. Reads nothing
  // yet: the list is read by the first call that needs it.
  static Result<RecentList> open(const ListOptions& options);

  // A list that was moved from may only be destroyed or assigned to.
  RecentList(RecentList&& other) noexcept;
  RecentList& operator=(RecentList&& other) noexcept;
  ~RecentList();

  const std::filesystem::path& directory() const noexcept;
  std::filesystem::path listFile() const;  // the list file in directory()

  // The documents, newest first.
  Result<std::vector<ListEntry>> entries();
  // The document at `position` (0 is the oldest); noSuchEntry when there is none.
  Result<ListEntry> entry(int position);
  // The document titled `title`; noSuchEntry when there is none. The title is taken as record
  // takes it, ill-formed UTF-8 included, so that the bytes that recorded a document find it.
  Result<ListEntry> entryTitled(std::string_view title);
  // The seven properties of the content bound to `url`, in the order of the catalog: the folder,
  // an entry, or any other URL (which the component answers as a document of its own).
  Result<std::vector<Property>> properties(std::string_view url);
  // The properties a content describes, and the commands it lists.
  Result<std::vector<PropertyInfo>> catalog();
  Result<std::vector<std::string>> commandNames();
  Result<VersionInfo> version();

  // Records a document as the newest; a title recorded already moves to the front with its new
  // command, and the oldest beyond nine are dropped. Change callbacks run before this returns,
  // and only when the write succeeded: when it fails (ErrorKind::locked, writeFailed) nothing
  // changed, and the list holds, in this process as on disk, what it held. What open could never
  // use is refused with unusableDocument: an empty title, or a command that commandRefusal
  // (<pelgrin/opener.h>) refuses (empty, holding a NUL, or beginning with '-').
  Result<void> record(std::string_view title, std::string_view command);
  // Records `newestFirst` so that they end as the newest documents, in that order, in one write
  // of the list: one change, which other processes see whole or not at all. A document that the
  // list cannot hold, or that record would refuse, is skipped and named in the report; the
  // rest are recorded all the same. When they are the newest in that order already, nothing is
  // written. The change callback hears one "DeleteMe" for the write. A failed write of several
  // records none of them, and so does a failed write of one document alone (which is recorded as
  // record() records it); the callback hears only of a write that succeeded. Files named by their
  // own names are titled as `files` says.
  Result<RecordReport> recordAll(std::span<const Document> newestFirst,
                                 FileTitles files = FileTitles::apart);
  // Opens the document as a person picking it does: starts the desktop's opener on its command
  // (startOpener in <pelgrin/opener.h>), then records it again so that it becomes the newest.
  // Nothing is recorded when the opener cannot be started; when recording fails, the opener
  // has started all the same.
  Result<void> open(const ListEntry& entry);
  // Removes the document titled `title` (noSuchEntry when there is none), or every document
  // (giving how many there were; an empty list is not written). Both take the list's lock and
  // write it as durably as a record does, touching nothing beyond the list's group.
  Result<void> forget(std::string_view title);
  Result<std::uint32_t> clear();
  // Removes the documents of these titles that the list holds, in one write (none when it holds
  // none of them), giving the titles it removed.
  Result<std::vector<std::string>> forgetAll(std::span<const std::string> titles);

  // `callback` hears of every change of the list, once per change, by the name of the notice
  // the component's folder hears ("DeleteMe"): synchronously, from inside the call that made it,
  // for records, forgets and clears made through this list; from dispatchChanges() for what
  // any other writer did (another process, or a write that bypassed this list). From inside a
  // call it must not call back into the list, only note that it should refresh. An empty
  // callback stops them. Reads the list when no call has yet.
  using ChangeCallback = std::function<void(const std::string& notice)>;
  Result<void> onChange(ChangeCallback callback);

  // For the host's event loop: a descriptor (owned by the list, made by the first call) that
  // becomes readable when the list may have changed on disk. When it does, dispatchChanges()
  // takes in what it holds without blocking and, when the list changed since the callback last
  // heard of it, runs the callback once and gives true. A change this list made and told of
  // already is not told again.
  Result<int> changeDescriptor();
  Result<bool> dispatchChanges();

  // A watch on the list file, for changes by any process (this one included).
  Result<ListWatch> watch() const;

 private:
  struct State;
  explicit RecentList(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// The version record of the component library at `module` (empty for modulePath()), loaded
// without registering it or opening any list.
PELGRIN_HOST_API Result<VersionInfo> moduleVersion(const std::filesystem::path& module = {});

// Forgetting documents without loading the component: what RecentList::forget, forgetAll and
// clear do, on
// the list file in `directory`.
PELGRIN_HOST_API Result<void> forgetDocument(const std::filesystem::path& directory,
                                             std::string_view title,
                                             const LockWaitCallback& onLockWait = {});
PELGRIN_HOST_API Result<std::vector<std::string>> forgetDocuments(
    const std::filesystem::path& directory, std::span<const std::string> titles,
    const LockWaitCallback& onLockWait = {});
PELGRIN_HOST_API Result<std::uint32_t> clearDocuments(const std::filesystem::path& directory,
                                                      const LockWaitCallback& onLockWait = {});

}  // namespace pelgrin
