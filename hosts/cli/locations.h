// Where the command-line host finds things: the directory that holds the list file, and the
// component library it loads. Both are resolved once, before any content exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelgrin::cli {

inline constexpr const char* listFileName = "pelgrn.ini";
inline constexpr const char* listGroupName = "RecentDocuments";

// The list file's directory, as an absolute path: `given` (from --dir) when set, which must
// already be a directory; else $PELGRIN_DIR, else $XDG_CONFIG_HOME/pelgrin, else
// ~/.config/pelgrin, created with mode 0700 when missing. Throws Failure when the directory
// cannot be used or made.
std::filesystem::path listDirectory(const std::optional<std::string>& given);

// The component library: $PELGRIN_LIBRARY when set, else libpelgrin.so beside the executable
// (a build tree) or in ../lib (an installed tree). When neither exists, the first of those two,
// so that loading it reports why.
std::string libraryPath();

}  // namespace pelgrin::cli
