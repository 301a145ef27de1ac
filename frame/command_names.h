// The names of the commands every content lists, in their order: "initialize", "open",
// "delete", "appendEntry". Built at module start-up and destroyed at tear-down.
#pragma once

#include <array>
#include <cstddef>

#include "platform/wide_string.h"

namespace pelgrin {

inline constexpr std::size_t commandCount = 4;
using CommandNames = std::array<platform::WideString, commandCount>;

// The names, valid from start-up to tear-down. When start-up could not build them (no memory)
// the module stays inert: InitPelgrin registers nothing, so no content exists to ask.
const CommandNames& commandNameList() noexcept;

}  // namespace pelgrin
