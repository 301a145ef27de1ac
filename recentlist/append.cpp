// Appending an entry under the nine-entry limit.
#include "recentlist/append.h"

#include "content/change_notices.h"
#include "recentlist/list_state.h"

namespace pelgrin {

void recordEntry(const platform::ByteString& title, const platform::ByteString& command) {
  ListState& state = listState();
  if (state.listFile == nullptr) return;
  platform::ConfigFile& file = *state.listFile;
  file.selectGroup(listGroupName);
  file.writeKey(title, command);
  // The count is read once: exactly n - 9 keys go, each the one then standing first.
  for (std::uint16_t n = file.keyCount(); n > maxEntries; --n) {
    file.deleteKey(file.keyName(0));
  }
  file.flush();
  if (state.currentRoot != nullptr) sendRefreshNotice(*state.currentRoot);
}

}  // namespace pelgrin
