// A stand-in for the desktop's opener, for tests that open documents: a script that appends the
// one argument it was given, as a line, to a log beside it, and leaves at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelgrin::testing {

class StubOpener {
 public:
  // Writes the script into `directory`, which must exist.
  explicit StubOpener(const std::filesystem::path& directory);

  const std::filesystem::path& program() const { return program_; }
  // The arguments it was started with, one per start, once there are `count` of them: the stub
  // runs on its own, so this waits for it (ten seconds at most, then gives what there is).
  std::vector<std::string> arguments(std::size_t count) const;

 private:
  std::filesystem::path program_;
  std::filesystem::path log_;
};

}  // namespace pelgrin::testing
