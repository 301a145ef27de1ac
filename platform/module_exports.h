// What a host expects of a component module: the exported entry points, by name, and the
// version record one of them returns. The record's layout is fixed: 51 bytes, 8-bit text.
#pragma once

#include <cstddef>

namespace platform {

struct VersionRecord {
  char buildTime[20];     // "hh:mm:ss", zero-terminated
  char buildDate[20];     // "Mmm dd yyyy", zero-terminated
  char versionNumber[5];  // decimal, zero-terminated
  char versionLetter;     // one letter, no terminator
  char buildNumber[5];    // decimal, zero-terminated; its terminator may be the last byte
};
static_assert(sizeof(VersionRecord) == 51);
static_assert(offsetof(VersionRecord, buildDate) == 20);
static_assert(offsetof(VersionRecord, versionNumber) == 40);
static_assert(offsetof(VersionRecord, versionLetter) == 45);
static_assert(offsetof(VersionRecord, buildNumber) == 46);

// Registers the module's factories with the service directory (export ordinal 1).
using InitFunction = void (*)();
inline constexpr const char* initFunctionName = "InitPelgrin";
// A new VersionRecord from the host allocator, owned by the caller, or null (export ordinal 2).
using VersionFunction = VersionRecord* (*)();
inline constexpr const char* versionFunctionName = "GetVersionInfo";

}  // namespace platform
