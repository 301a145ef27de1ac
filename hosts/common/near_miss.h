// Suggestions for a word a person mistyped on the command line or in the shell: a command or an
// option near the one given ("lsit" for "list").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelgrin::hosts {

// The candidate nearest to `word` when it is near enough to be a likely slip: at most one edit
// (a letter added, dropped, changed, or two neighbours swapped) for words of up to four letters,
// two for longer ones. The first of equally near ones. None for a one-letter option ("-x").
std::optional<std::string> nearest(std::string_view word, std::span<const std::string> candidates);

// `what "word"`, and `; did you mean "candidate"?` when one is near.
std::string unknownWord(std::string_view what, std::string_view word,
                        std::span<const std::string> candidates);

}  // namespace pelgrin::hosts
