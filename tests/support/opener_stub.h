// Stand-ins for the desktop's opener, for tests that open documents: StubOpener, a script that
// appends the one argument it was given, as a line, to a log beside it, and leaves at once; and
// InspectingOpener, the test program itself run as the opener, which writes down what of its
// caller it holds (descriptors, signal dispositions and mask, session) and may then linger.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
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

// What the opened program found itself holding when it started.
struct Inspection {
  int argumentCount = 0;                   // its arguments, its own name not counted
  std::map<int, std::string> descriptors;  // every open descriptor, and what it refers to
  std::set<int> ignoredSignals;
  std::set<int> blockedSignals;
  bool leadsSession = false;
  pid_t pid = 0;
};

class InspectingOpener {
 public:
  // Its report goes into `directory`, which must exist. It stays `lingerSeconds` after writing
  // it, as an application that is still open.
  explicit InspectingOpener(const std::filesystem::path& directory, int lingerSeconds = 0);

  // The program to name as the opener: this test program.
  std::string program() const;
  // The variables that make this program inspect instead of test, for the opener's environment.
  std::map<std::string, std::string> environment() const;
  // The report, once it is written (ten seconds at most; then empty).
  Inspection inspection() const;

 private:
  std::filesystem::path report_;
  int lingerSeconds_;
};

}  // namespace pelgrin::testing
