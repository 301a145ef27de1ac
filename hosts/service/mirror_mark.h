// The mark of how far pelgrind has mirrored the desktop's record of recent files: the latest
// visit it took into the list, kept in a file of its own beside the list (pelgrind.state), so
// that a restart neither loses nor repeats an item. It is written only after the list was, and
// durably (a temporary file, synced, renamed over the old one, the folder synced): a crash
// between the two repeats what the list holds already, which changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <pelgrin/error.h>

namespace pelgrin::service {

inline constexpr const char* markFileName = "pelgrind.state";

// Microseconds since the epoch; none before the first mirror.
using Mark = std::optional<std::int64_t>;

// The mark in `file`: none when there is no file; an error when it cannot be read or holds no
// mark.
Result<Mark> readMark(const std::filesystem::path& file);
Result<void> writeMark(const std::filesystem::path& file, std::int64_t mirroredUntil);

}  // namespace pelgrin::service
