// Where a host finds the list and the component library, resolved before anything is opened.
#pragma once

#include <filesystem>
#include <optional>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// Whether listDirectory makes the default directory when it is missing: a host that only
// reads the list leaves it, and reads a missing list as an empty one.
enum class MakeMissing : bool { no, yes };

// The directory that holds the list file, as an absolute path: `given` when set, else
// $PELGRIN_DIR, either of which must already be a directory (a name a person gave is never
// made); else $XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin, made with mode 0700 (and its
// missing parents likewise) when missing and `make` says so. An empty variable counts as unset, a
// relative $XDG_CONFIG_HOME is ignored.
PELGRIN_HOST_API Result<std::filesystem::path> listDirectory(
    const std::optional<std::filesystem::path>& given, MakeMissing make = MakeMissing::yes);

// The desktop's record of recent files: $XDG_DATA_HOME/recently-used.xbel, else
// ~/.local/share/recently-used.xbel (see <pelgrin/desktop_recent.h>). Whether it exists is for
// the reader to find out.
PELGRIN_HOST_API Result<std::filesystem::path> desktopRecentFile();

// The settings file of private places (<pelgrin/private_places.h>):
// $XDG_CONFIG_HOME/pelgrin/pelgrin.conf, else ~/.config/pelgrin/pelgrin.conf, wherever the list
// is. Whether it exists is for the reader to find out.
PELGRIN_HOST_API Result<std::filesystem::path> privacySettingsFile();

// The component library: $PELGRIN_LIBRARY when set; else the first that exists of libpelgrin.so
// beside the program, in the program's ../lib, and beside this library itself. When none
// exists, the first of them, so that loading it says why.
PELGRIN_HOST_API std::filesystem::path modulePath();

}  // namespace pelgrin
