// The client library's near misses, with the rules of the command line.
#include "hosts/common/near_miss.h"

#include <pelgrin/near_miss.h>

namespace pelgrin::hosts {

std::optional<std::string> nearest(std::string_view word, std::span<const std::string> candidates) {
  // Every one-letter option is one edit from every other: none is a likely slip for another.
  if (word.size() == 2 && word.front() == '-') return std::nullopt;
  return nearestWord(word, candidates);
}

std::string unknownWord(std::string_view what, std::string_view word,
                        std::span<const std::string> candidates) {
  std::string text = std::string(what) + " \"" + std::string(word) + "\"";
  if (auto suggestion = nearest(word, candidates))
    text += "; did you mean \"" + *suggestion + "\"?";
  return text;
}

}  // namespace pelgrin::hosts
