// Appending an entry under the nine-entry limit.
#include "recentlist/append.h"

#include "content/change_notices.h"
#include "recentlist/list_state.h"

namespace pelgrin {
namespace {

// Other processes may flush at any moment, each adding its own entry; a flush that lands between
// two others can leave more than nine. So after a flush the list is trimmed and flushed again
// while it holds more than nine, up to this many times: a program that keeps adding keys without
// trimming must not hold an append for ever.
constexpr int maxTrimRounds = 64;

// Deletes the oldest keys of the selected group until at most maxEntries remain. The count is
// read again after each pass: it reads 0xFFFF at most, so a larger group takes several passes.
// Gives whether anything was deleted.
bool trimOldest(platform::ConfigFile& file) {
  bool trimmed = false;
  for (std::uint16_t n = file.keyCount(); n > maxEntries; n = file.keyCount()) {
    for (; n > maxEntries; --n) file.deleteKey(file.keyName(0));
    trimmed = true;
  }
  return trimmed;
}

}  // namespace

void recordEntry(const platform::ByteString& title, const platform::ByteString& command) {
  ListState& state = listState();
  if (state.listFile == nullptr) return;
  platform::ConfigFile& file = *state.listFile;
  file.selectGroup(platform::ByteString(listGroupName));
  file.writeKey(title, command);
  trimOldest(file);
  // The flush merges what other processes flushed meanwhile, and the group then holds that
  // merge: trimming it again needs no second look at the file. Whoever flushes after us merges
  // our list in turn and trims what it finds, so the last writer leaves nine.
  for (int round = 0; file.flush() && round < maxTrimRounds; ++round) {
    if (!trimOldest(file)) break;
  }
  if (state.currentRoot != nullptr) sendRefreshNotice(*state.currentRoot);
}

}  // namespace pelgrin
