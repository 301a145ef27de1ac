// The user's own folders as the XDG rules place them, for the client library's other files.
#pragma once

#include <filesystem>

#include <pelgrin/error.h>

namespace pelgrin::client {

// $HOME, else the password database's home; directoryUnusable when neither gives one.
Result<std::filesystem::path> homeDirectory();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
Result<std::filesystem::path> dataDirectory();

}  // namespace pelgrin::client
