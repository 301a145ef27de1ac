// The module's two exported entry points, with C linkage; nothing else is exported.
#pragma once

#include "platform/module_exports.h"

extern "C" {
// Registers the content factory under its service name, once per process.
[[gnu::visibility("default")]] void InitPelgrin();
// A new VersionRecord from the host allocator, owned by the caller; null when none is left.
[[gnu::visibility("default")]] platform::VersionRecord* GetVersionInfo();
}

namespace pelgrin {

inline constexpr const char16_t* implementationName = u"Pelgrin";

}  // namespace pelgrin
