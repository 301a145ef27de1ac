// The one way the list is cut back to its capacity (listCapacity, names.h): the component's
// append and the host library's batch writes both write through a ConfigFile and trim the same
// way, so that whoever writes last leaves the list at its capacity.
#pragma once

#include <cstdint>

#include "config_file.h"
#include "names.h"

namespace pelgrin {

// Deletes the oldest keys of the selected group until at most listCapacity remain. The count is
// read again after each pass: it reads 0xFFFF at most, so a larger group takes several passes.
// Gives whether anything was deleted.
inline bool trimOldest(platform::ConfigFile& file) {
  bool trimmed = false;
  for (std::uint16_t n = file.keyCount(); n > listCapacity; n = file.keyCount()) {
    for (; n > listCapacity; --n) file.deleteKey(file.keyName(0));
    trimmed = true;
  }
  return trimmed;
}

// Trims the selected group and flushes the file. Other processes may flush at any moment, each
// adding its own entries, and the flush merges what they wrote: while the merge holds more than
// listCapacity, it is trimmed and flushed again (it needs no second look at the file), up to a
// bound, so that a program that keeps adding keys without trimming cannot hold a writer for
// ever. Gives whether every flush succeeded.
inline bool flushTrimmed(platform::ConfigFile& file) {
  constexpr int maxTrimRounds = 64;
  trimOldest(file);
  for (int round = 0;; ++round) {
    if (!file.flush()) return false;
    if (round == maxTrimRounds || !trimOldest(file)) return true;
  }
}

}  // namespace pelgrin
