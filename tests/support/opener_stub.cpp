#include "tests/support/opener_stub.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/files.h"

namespace pelgrin::testing {

StubOpener::StubOpener(const std::filesystem::path& directory)
    : program_(directory / "stub-opener"), log_(directory / "stub-opener.log") {
  writeText(program_, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

std::vector<std::string> StubOpener::arguments(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  for (;;) {
    lines.clear();
    std::istringstream log(readText(log_));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace pelgrin::testing
