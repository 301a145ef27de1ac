// Recording a document: the only writer of the list.
#pragma once

#include "platform/byte_string.h"

namespace pelgrin {

// Writes `title` with `command` as the newest entry, trims the list to listCapacity
// (platform/list_limit.h) by dropping the oldest, flushes the file, and sends the refresh notice to
// the current root's listeners. The flush brings in what other processes recorded meanwhile, so
// while the list then holds more than listCapacity it is trimmed and flushed again. With no list
// file open it records nothing and sends nothing. A failed flush is left to the host services to
// report (the host's last error); nothing is reported to the caller.
void recordEntry(const platform::ByteString& title, const platform::ByteString& command);

}  // namespace pelgrin
