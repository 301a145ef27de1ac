// The word a person most likely meant when they mistyped one: a command, an option, a key or a
// group of a settings file ("exlude" for "exclude").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <pelgrin/export.h>

namespace pelgrin {

// The candidate nearest to `word` when it is near enough to be a likely slip: at most one edit
// (a letter added, dropped, changed, or two neighbours swapped) for words of up to four letters,
// two for longer ones. The first of equally near ones.
PELGRIN_HOST_API std::optional<std::string> nearestWord(std::string_view word,
                                                        std::span<const std::string> candidates);

}  // namespace pelgrin
