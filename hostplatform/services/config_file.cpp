// ConfigFile: an INI document held in memory (hostplatform/services/ini_text.h), read from its path
// by open and written back whole by flush (hostplatform/services/durable_file.h).
//
// Every process that loads the component keeps its own ConfigFile open on the same list, for
// hours in a long-lived host, so what is on disk moves under us. The object therefore keeps:
// - the version of the file it last read or wrote (its identity, with the inode held open), its
//   base;
// - a journal of this object's writes and deletions since its last successful flush;
// and the document it answers from is always the base with the journal replayed on it.
//
// selectGroup, where every use of the list starts, compares the file's identity with the base's
// and, when they differ, reads the file again and replays the journal on it. Inside one host call
// (a FileLookScope, host_control.h) it looks at the file only once, so that the call answers from
// one version of it. flush takes the writers' lock, does the same when the file changed since the
// base was read, writes the result and clears the journal: what another process wrote meanwhile
// is kept, and this object's changes land on top of it. A flush that failed before its rename
// drops the journal and reads the file again: the object then holds what the file holds, so the
// refused changes reach no one's view and no later flush carries them to disk.
//
// A file that exists but cannot be read (no permission, an I/O error, a directory) reads as an
// empty base, and flush then refuses to write: replacing such a file with only what this object
// holds would destroy the groups we never saw. A missing file, or a path through a
// non-directory, simply reads as empty.
#include "platform/config_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "hostplatform/host_control.h"
#include "hostplatform/services/aside_closer.h"
#include "hostplatform/services/durable_file.h"
#include "hostplatform/services/file_looks.h"
#include "hostplatform/services/ini_text.h"

namespace platform {
namespace {

constexpr std::size_t countLimit = 0xFFFF;

// An error's reason; one kept without its text (no memory was left for it) as strerror gives it.
std::string_view reasonOf(const host::durable::IoError& error) noexcept {
  if (error.reason.empty() && error.code != 0) return std::strerror(error.code);
  return error.reason;
}

// The errno that stands for an exception: ENOMEM for no memory, a system error's own code, EIO
// for anything else that went wrong on the way to the file.
int errorCodeOf(const std::exception& failure) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return ENOMEM;
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
    if (system->code().category() == std::generic_category() ||
        system->code().category() == std::system_category()) {
      return system->code().value();
    }
  }
  return EIO;
}

bool readsAsMissing(int code) noexcept {
  return code == ENOENT || code == ENOTDIR;
}

std::size_t hashOf(std::string_view text) noexcept {
  return std::hash<std::string_view>{}(text);
}

// One change this object made, by key. A deletion remembers what it deleted: the value's hash
// and the key that stood right behind it. Replayed on a file that another process changed, it
// leaves the key alone when that process recorded it again meanwhile, which shows as a new
// value or as the key now standing behind its old follower. Only the deletion of a key that
// was there is journaled: deleting what this object never saw must not delete what another
// process has just added.
struct Change {
  std::string group;
  std::string key;
  std::optional<std::string> value;  // a write; nothing for a deletion
  std::size_t deletedValueHash = 0;
  std::optional<std::string> follower;
};

void replayWrite(host::ini::IniDocument& document, const Change& change) {
  document.group(change.group).write(change.key, *change.value);
}

void replayDeletion(host::ini::IniDocument& document, const Change& change) {
  host::ini::IniGroup* group = document.findGroup(change.group);
  if (group == nullptr) return;
  const std::optional<std::string_view> value = group->find(change.key);
  if (!value || hashOf(*value) != change.deletedValueHash) return;
  if (change.follower) {
    const std::optional<std::size_t> follower = group->positionOf(*change.follower);
    if (follower && *follower < *group->positionOf(change.key)) return;
  }
  group->erase(change.key);
}

}  // namespace

class ConfigFile::Impl {
 public:
  // The file is read when a group is first selected: a stat right after reading would only say
  // what reading just found.
  void open(std::string path) {
    path_ = std::move(path);
    writer_.setPath(path_);
    journal_.clear();
    base_ = {};
    unreadable_.reset();
    document_ = {};
    selected_ = nullptr;
    needsRead_ = true;
  }

  void selectGroup(std::string_view name) {
    if (needsRead_ || baseIsStale()) {
      readBase();
    } else if (unreadable_) {
      // Every use of a file that could not be read hears so, not only the first.
      host::reportFailure(host::FileAccess::read, path_, reasonOf(*unreadable_), unreadable_->code);
    }
    selectedName_ = name;
    selected_ = document_.findGroup(name);
  }

  std::uint16_t keyCount() const noexcept {
    if (selected_ == nullptr) return 0;
    return static_cast<std::uint16_t>(std::min(selected_->keyCount(), countLimit));
  }

  std::optional<host::ini::KeyValue> at(std::uint16_t position) const {
    if (selected_ == nullptr) return std::nullopt;
    return selected_->at(position);
  }

  void writeKey(std::string_view key, std::string_view value) {
    journal_.push_back(Change{selectedName_, std::string(key), std::string(value), 0, {}});
    changeView([&] {
      if (selected_ == nullptr) selected_ = &document_.group(selectedName_);
      selected_->write(key, value);
    });
  }

  void deleteKey(std::string_view key) {
    if (selected_ == nullptr) return;
    const std::optional<std::size_t> position = selected_->positionOf(key);
    if (!position) return;
    Change change{selectedName_, std::string(key), std::nullopt, hashOf(*selected_->find(key)),
                  std::nullopt};
    if (const auto next = selected_->at(*position + 1)) change.follower.emplace(next->key);
    journal_.push_back(std::move(change));
    changeView([&] { selected_->erase(key); });
  }

  bool flush() noexcept {
    bool renamed = false;
    const bool flushed = writeUnderLock(renamed);
    if (!renamed) dropChanges();
    return flushed;
  }

 private:
  // Writes the base with the journal on it under the writers' lock; `renamed` tells whether the
  // file now holds that document, which it may even when the flush failed afterwards.
  bool writeUnderLock(bool& renamed) noexcept {
    try {
      // Gives the lock back however the flush ends.
      struct Unlock {
        host::durable::Writer& writer;
        ~Unlock() { writer.unlock(); }
      } unlockAtEnd{writer_};
      const auto onWait = [this](std::chrono::milliseconds waited) {
        host::LockWaitWatch::tell(host::LockWait{path_, waited});
      };
      host::durable::FileIdentity current;
      if (auto error = writer_.lock(current, onWait)) return failed(*error);
      if (needsRead_ || unreadable_ || current != base_.identity) readBase();
      if (unreadable_) {
        // Writing would replace what we could not read: that is a failure to read.
        return failed(host::FileAccess::read, reasonOf(*unreadable_), unreadable_->code);
      }
      const std::string text = document_.write();
      host::durable::Replacement replacement;
      const auto error = writer_.replace(text, replacement);
      renamed = replacement.renamed;
      if (renamed) {
        // The file holds the document now, even if making that durable failed. The version we
        // replaced goes here, as the writer's own cost, which a plain rename pays as well.
        base_ = std::move(replacement.version);
        journal_.clear();
        host::looks::note(path_, base_.identity);
      }
      return error ? failed(*error) : true;
    } catch (const std::exception& failure) {
      const int code = errorCodeOf(failure);
      return failed(host::FileAccess::write, std::strerror(code), code);
    }
  }

  // After a refused flush: the changes go, and the view is the file again. A file that cannot
  // be read now (no descriptor or memory left, as likely as not what refused the flush) is read
  // again by the next use, not only once it changed.
  void dropChanges() noexcept {
    journal_.clear();
    readBase();
    if (unreadable_) needsRead_ = true;
  }

  // Makes the change that the journal's last entry describes; a change that fails takes its
  // entry back, so the view and the journal never part.
  template <class MakeChange>
  void changeView(MakeChange makeChange) {
    try {
      makeChange();
    } catch (...) {
      journal_.pop_back();
      throw;
    }
  }

  bool failed(host::FileAccess access, std::string_view reason, int code) noexcept {
    host::reportFailure(access, path_, reason, code);
    return false;
  }
  bool failed(const host::durable::IoError& error) noexcept {
    return failed(error.reading ? host::FileAccess::read : host::FileAccess::write, error.reason,
                  error.code);
  }

  // Whether the file on disk may hold another version than the base: by the look this call
  // took already, or else by a look now. A file that could not be read is tried again here only
  // once it changed, so that a broken file costs a stat per use; flush always tries it again.
  bool baseIsStale() const {
    if (const host::durable::FileIdentity* seen = host::looks::seen(path_)) {
      return *seen != base_.identity;
    }
    host::durable::FileIdentity now;
    if (host::durable::identify(path_, now)) return true;
    host::looks::note(path_, now);
    return now != base_.identity;
  }

  // Reads the file as the new base and replays the journal on it; on a failure the base is
  // empty and the file counts as unreadable.
  void readBase() noexcept {
    needsRead_ = false;
    unreadable_.reset();
    dropBase();
    try {
      std::string content;
      host::durable::FileVersion version;
      const auto error = host::durable::readFile(path_, content, &version);
      document_ = {};
      if (!error) {
        document_ = host::ini::IniDocument::parse(std::move(content), ByteString::maxLength);
        base_ = std::move(version);
      } else if (!readsAsMissing(error->code)) {
        unreadable_ = *error;
        host::reportFailure(host::FileAccess::read, path_, error->reason, error->code);
        noteUnreadableIdentity();
      }
      replayJournal();
      host::looks::note(path_, base_.identity);
    } catch (const std::exception& failure) {
      // No memory, mostly: the file counts as unreadable, so that no flush writes over it.
      // Nothing here may allocate, or the failure would end the process.
      const int code = errorCodeOf(failure);
      document_ = {};
      unreadable_.emplace();
      unreadable_->code = code;
      host::reportFailure(host::FileAccess::read, path_, std::strerror(code), code);
      noteUnreadableIdentity();
    }
    selected_ = document_.findGroup(selectedName_);
  }

  // Forgets the base before a read. Its held descriptor may be the last reference to a file that
  // another process replaced, whose close would free that file on the caller's thread: a host
  // that reads the list again after each change would pay for freeing every version.
  void dropBase() noexcept {
    host::durable::closeAside(base_.pin);
    base_ = {};
  }

  void noteUnreadableIdentity() noexcept {
    if (host::durable::identify(path_, base_.identity)) base_.identity = {};
  }

  void replayJournal() {
    for (const Change& change : journal_) {
      if (change.value) {
        replayWrite(document_, change);
      } else {
        replayDeletion(document_, change);
      }
    }
  }

  std::string path_;
  host::durable::Writer writer_;     // keeps the lock file and the directory open between flushes
  bool needsRead_ = false;           // opened, and not read since
  host::durable::FileVersion base_;  // the file as last read or written; none while missing
  std::vector<Change> journal_;      // this object's changes since its last successful flush
  host::ini::IniDocument document_;  // the base with the journal replayed on it
  std::string selectedName_;
  host::ini::IniGroup* selected_ = nullptr;           // null while the document has no such group
  std::optional<host::durable::IoError> unreadable_;  // why the file could not be read
};

ConfigFile::ConfigFile() : impl_(std::make_unique<Impl>()) {}
ConfigFile::~ConfigFile() = default;

void ConfigFile::open(const ByteString& path) {
  impl_->open(std::string(path.view()));
}
void ConfigFile::selectGroup(const ByteString& group) {
  impl_->selectGroup(group.view());
}
std::uint16_t ConfigFile::keyCount() {
  return impl_->keyCount();
}

ByteString ConfigFile::keyName(std::uint16_t position) {
  const auto entry = impl_->at(position);
  return entry ? ByteString(entry->key) : ByteString();
}

ByteString ConfigFile::value(std::uint16_t position) {
  const auto entry = impl_->at(position);
  return entry ? ByteString(entry->value) : ByteString();
}

void ConfigFile::writeKey(const ByteString& key, const ByteString& value) {
  impl_->writeKey(key.view(), value.view());
}

void ConfigFile::deleteKey(const ByteString& key) {
  impl_->deleteKey(key.view());
}
bool ConfigFile::flush() {
  return impl_->flush();
}

}  // namespace platform
