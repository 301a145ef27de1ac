// Edit distance with neighbour swaps (optimal string alignment), on bytes: the words compared are
// names of commands, options, keys and groups, which are ASCII.
#include <pelgrin/near_miss.h>

#include <algorithm>
#include <vector>

namespace pelgrin {
namespace {

std::size_t distance(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  // The whole (|a|+1)×(|b|+1) table is kept in one vector. Row i stands for the first i bytes of
  // `a`, column j for the first j bytes of `b`.
  std::vector<std::size_t> d((a.size() + 1) * width);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
  // The first column and the first row are pure deletions and insertions: turning i bytes into
  // none costs i.
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      // An adjacent swap counts as one edit, so "ab" to "ba" costs 1 instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

}  // namespace

std::optional<std::string> nearestWord(std::string_view word,
                                       std::span<const std::string> candidates) {
  // Words of up to four bytes allow one edit and longer words two. bestDistance starts one past
  // that limit, so only candidates within it are taken.
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t d = distance(word, candidate);
    // The strict < keeps the first of several candidates at the same distance. With no candidates,
    // or none close enough, the result is empty.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

}  // namespace pelgrin
