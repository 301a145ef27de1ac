// Standard streams for a host that was started with some of them closed. A program that finds
// descriptor 0, 1 or 2 closed hands that number to the first file it opens, and then writes its
// output into that file (the list's lock file, say) or gives it to a program it starts: every
// host calls openStandardStreams first thing in main, before it opens anything else.
#pragma once

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; leaves open ones as they are.
// Fails with fileUnusable when /dev/null cannot be opened, which leaves the host nowhere to say
// so but its exit status.
PELGRIN_HOST_API Result<void> openStandardStreams();

}  // namespace pelgrin
