// How the command-line host stops: a Failure carries the one-line reason for exit status 1 up to
// main, which prints it as "pelgrin: REASON". Usage errors are CLI11's and exit with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace pelgrin::cli {

namespace exit_codes {
inline constexpr int success = 0;
inline constexpr int failure = 1;
inline constexpr int usage = 2;
}  // namespace exit_codes

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace pelgrin::cli
