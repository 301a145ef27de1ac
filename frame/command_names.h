// The names of the commands every content lists, in their order: "initialize", "open",
// "delete", "appendEntry". Built when the module is loaded and destroyed when it is unloaded.
#pragma once

#include <array>
#include <cstddef>

#include "platform/wide_string.h"

namespace pelgrin {

inline constexpr std::size_t commandCount = 4;
extern const std::array<platform::WideString, commandCount> commandNameList;

}  // namespace pelgrin
