// Appending an entry under the nine-entry limit.
#include "recentlist/append.h"

#include "content/change_notices.h"
#include "platform/list_limit.h"
#include "recentlist/list_state.h"

namespace pelgrin {

void recordEntry(const platform::ByteString& title, const platform::ByteString& command) {
  ListState& state = listState();
  if (state.listFile == nullptr) return;
  platform::ConfigFile& file = *state.listFile;
  file.selectGroup(platform::ByteString(listGroupName));
  file.writeKey(title, command);
  // Whoever flushes after us merges our list in turn and trims what it finds, so the last writer
  // leaves nine.
  flushTrimmed(file);
  if (state.currentRoot != nullptr) sendRefreshNotice(*state.currentRoot);
}

}  // namespace pelgrin
