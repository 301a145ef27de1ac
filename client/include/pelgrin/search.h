// Finding documents of the list by words, as a person types them into a search: the one rule
// that `pelgrin search`, the desktop's search and the launcher plugin share. Plain functions of
// text; no list is read.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/export.h>
#include <pelgrin/values.h>

namespace pelgrin {

// The most documents a search gives: the nine of the list at most.
inline constexpr std::size_t maxSearchResults = 9;

// `text` as searches compare it, in every script: fully case folded ("Straße" and "STRASSE" fold
// alike, so do "ΆΛΦΑ" and "άλφα"), then without the accents and other marks left after canonical
// decomposition ("Ștefan" finds "stefan", "Tiếng" "tieng"). Folding uses no language's special
// rules: "İ" folds to "i", "ı" stays itself. Ill-formed UTF-8 is kept byte for byte, so that it
// still finds itself.
PELGRIN_HOST_API std::string foldForSearch(std::string_view text);

// The entries of `newestFirst` in which every term occurs, folded, in the title or in the
// command's path (the local path of a file:// command, else the command as it is), in the list's
// order (the most recent first), at most maxSearchResults. A term that folds to nothing asks for
// nothing; when every term does, nothing matches.
PELGRIN_HOST_API std::vector<ListEntry> searchEntries(std::span<const ListEntry> newestFirst,
                                                      std::span<const std::string> terms);

}  // namespace pelgrin
