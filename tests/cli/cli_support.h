// Shared by the end-to-end tests of the pelgrin program: running the built binary in a child
// process (arguments, environment, standard input, an optional file size limit) and a fixture
// that gives every test a fresh list directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"

namespace pelgrin::cli::testing {

using pelgrin::testing::readText;
using pelgrin::testing::TemporaryDirectory;
using pelgrin::testing::writeText;
namespace fs = std::filesystem;

struct Outcome {
  // The exit status, or 128 + the signal's number when a signal ended the process.
  int status = -1;
  std::string out;
  std::string err;
};

struct Invocation {
  std::vector<std::string> arguments{};
  // Variables to set (a value) or to remove (nullopt). The child starts from this process's
  // environment without PELGRIN_DIR and PELGRIN_LIBRARY, with HOME set to a missing directory
  // inside the tests' own temporary one, so no test ever reaches a real list or makes anything
  // outside it; with XDG_CONFIG_HOME beside it, holding a pelgrin.conf that turns off the
  // default private places (the tests' documents are temporary files); without XDG_DATA_HOME,
  // so that none reads the desktop's recent files; and with PELGRIN_OPENER naming a program that
  // does not exist, so that none opens a document on this machine unless it names a stub.
  std::map<std::string, std::optional<std::string>> environment{};
  std::string input{};
  // RLIMIT_FSIZE for the child, with SIGXFSZ ignored: writing past it fails with EFBIG.
  std::optional<std::size_t> fileSizeLimit{};
  std::string program = PELGRIN_CLI_PATH;
  // The child's working directory; this process's when empty.
  fs::path workingDirectory{};
  // Standard input a terminal (a pseudo-terminal that is fed `input`) instead of a pipe.
  bool terminalInput = false;
  // Standard output a pseudo-terminal of that many columns instead of a pipe; what it shows is
  // collected with its line ends as the program wrote them ("\r\n" made "\n" again).
  std::optional<unsigned short> terminalColumns{};
  // Descriptors 0, 1 and 2 closed in the child, as a careless parent leaves them: nothing is
  // read or collected.
  bool closedStreams = false;
};

Outcome run(const Invocation& invocation);

class CliTest : public ::testing::Test {
 protected:
  // Runs pelgrin with --dir set to this test's directory, with `environment` and in
  // `workingDirectory`.
  Outcome pelgrin(std::vector<std::string> arguments, std::string input = {}) const;
  // Runs it and expects exit status 0.
  Outcome succeed(std::vector<std::string> arguments, std::string input = {}) const;
  // `list --json`, parsed.
  nlohmann::json listJson() const;
  void add(const std::string& title, const std::string& command) const;

  fs::path listFile() const { return directory.path() / "pelgrn.ini"; }

  TemporaryDirectory directory;
  std::map<std::string, std::optional<std::string>> environment;
  fs::path workingDirectory;
};

}  // namespace pelgrin::cli::testing
