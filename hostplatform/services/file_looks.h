// The looks at files that the FileLookScope alive on this thread has taken (host_control.h): a
// ConfigFile asks here before it looks at its file, and notes what it found, read or wrote. One
// thread's scopes only; nothing here is shared between threads.
#pragma once

#include <string_view>

#include "hostplatform/services/durable_file.h"

namespace host::looks {

// What the scope alive on this thread found at `path`; null when no scope lives or none looked
// there yet. Borrowed until the next note or the scope's end.
const durable::FileIdentity* seen(std::string_view path) noexcept;

// Notes what is at `path` now, when a scope lives. Without memory to note it, the next use simply
// looks again.
void note(std::string_view path, const durable::FileIdentity& identity) noexcept;

}  // namespace host::looks
