// Text that tests build from pieces: join("k", 7, "=", value) gives "k7=" followed by the value.
// It appends each piece in turn; prefixing a literal to a temporary string ("k" +
// std::to_string(7)) draws a false -Wrestrict from GCC 12's optimiser.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace pelgrin::testing {

template <class... Pieces>
std::string join(const Pieces&... pieces) {
  std::string text;
  const auto append = [&text](const auto& piece) {
    if constexpr (std::integral<std::decay_t<decltype(piece)>>) {
      text += std::to_string(piece);
    } else {
      text += std::string_view(piece);
    }
  };
  (append(pieces), ...);
  return text;
}

}  // namespace pelgrin::testing
