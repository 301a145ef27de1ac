// Reading a small file of settings or state without waiting on it: a named pipe, a device or a
// file that grew beyond reason is refused, never read, so that a reader on an event loop cannot
// hang or swell on what it finds where its file should be.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// The text of the regular file at `file` (a symbolic link followed), or nothing when no file is
// there (ENOENT, ENOTDIR). Fails with readFailed, naming the file and why, when it cannot be
// opened or read, is not a regular file, or holds more than `cap` bytes.
PELGRIN_HOST_API Result<std::optional<std::string>> readSmallFile(const std::filesystem::path& file,
                                                                  std::size_t cap);

// Replaces the file at `file` with `text` whole and durably: a temporary file beside it (its name
// and ".new"), synced and renamed over it, so that a reader finds the old text or the new, never
// a part. Fails with writeFailed, naming the file and why.
PELGRIN_HOST_API Result<void> replaceSmallFile(const std::filesystem::path& file,
                                               std::string_view text);

}  // namespace pelgrin
