// ConfigFile: an INI file of groups ("[name]") holding ordered keys with values. Components
// allocate one with createObject, open it on a path, and destroy it with destroyObject;
// destroying never flushes. One object belongs to one thread at a time.
//
// Positions run from 0 in the order the keys stand in the selected group. Writing a new key puts
// it last; writing a key the group holds already replaces its value and moves it last; deleting
// a key closes the gap. Reading at a position where no key stands gives empty strings. A missing
// file, or a group the file does not hold, reads as empty. Any key and value round-trips,
// whatever bytes it holds: what the text form cannot hold is escaped. What the file holds beyond
// the keys (other groups, comments, lines that are not understood) is written back unchanged.
//
// Several objects, in several processes, may hold the same file open for as long as they like.
// selectGroup reads the file again when it changed on disk since this object last read or wrote
// it, and keeps this object's unflushed changes on top; a host may have it look at the file only
// once per call of its own. A key longer than a ByteString holds is
// kept in the file but not counted among the keys. flush() takes a lock that the writers of the
// file share (the file ".<name>.lock" beside it, left in place), reads the file again when it
// changed, applies this object's writes and deletions since its last successful flush on top of
// what is there, by key and in their order, and writes the whole file atomically and durably (a
// temporary file beside it, fsync, rename, fsync of the directory); between flushes it keeps the
// lock file and the directory open. So what another object wrote
// meanwhile is kept; a deletion is dropped when the key was written again since this object saw
// it. On failure the file on disk is left as it was, the failure is reported to the host as a
// failure to read or to write the file, and this object drops its unflushed changes and reads the
// file again: from then on it holds what the file holds, and no later flush writes what was
// refused. (A failure after the new file was renamed into place, such as a failed sync of the
// directory, keeps it: the file holds the changes already.)
#pragma once

#include <cstdint>
#include <memory>

#include "byte_string.h"
#include "export.h"

namespace platform {

class PELGRIN_PLATFORM_API ConfigFile {
 public:
  ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  ~ConfigFile();

  // Opens the file at `path`, forgetting any unflushed change; it is read when a group is first
  // selected (or by a flush that comes first). A file that is missing or cannot be read leaves
  // the object empty; a failure to read, other than a missing file, is reported to the host by
  // that first selectGroup and again by every one after it until the file can be read.
  void open(const ByteString& path);

  void selectGroup(const ByteString& group);
  // The number of keys in the selected group; a count above 0xFFFF reads as 0xFFFF.
  std::uint16_t keyCount();
  ByteString keyName(std::uint16_t position);
  ByteString value(std::uint16_t position);
  void writeKey(const ByteString& key, const ByteString& value);
  void deleteKey(const ByteString& key);
  // Returns whether the file on disk now holds this object's content. On false, the object holds
  // what the file holds, without the changes that were refused.
  bool flush();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
