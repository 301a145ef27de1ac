// Closing a file's last descriptor off the caller's thread. A ConfigFile holds the version of its
// file that it last read or wrote open, so that the inode's number cannot pass to another file;
// once another process replaced that file, the held descriptor is the file's last reference, and
// closing it frees the file, which costs the closing thread a fraction of a millisecond. Such
// descriptors are handed here and closed by one thread of the process's own, started on first use.
// Safe from any thread; a process that fork made starts its own thread when it needs one.
#pragma once

#include "hostplatform/services/durable_file.h"

namespace host::durable {

// Closes `descriptor` soon, on the closing thread (without going through the system-call table);
// at once, here, when that thread cannot be started. Leaves `descriptor` empty.
void closeAside(Descriptor& descriptor) noexcept;

// Waits until every descriptor handed over so far is closed; for tests.
void waitForClosesAside() noexcept;

}  // namespace host::durable
