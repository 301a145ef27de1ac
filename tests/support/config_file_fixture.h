// The ConfigFile tests' fixture: a file "pelgrn.ini" in a fresh directory of the test's own,
// ConfigFile objects opened on it, and a group's entries as an object reads them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostplatform/host_control.h"
#include "platform/config_file.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"

namespace pelgrin::testing {

using platform::ByteString;
using platform::ConfigFile;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The group's keys and values, in order, after selecting it.
Entries entriesOf(ConfigFile& file, std::string_view group);
// The same, as a ConfigFile opened on `path` now reads them.
Entries entriesOnDisk(const std::string& path, std::string_view group);

// Public, so that the cases of a table can reach it too.
class ConfigFileTest : public ::testing::Test {
 public:
  // A new object opened on the file, with `group` selected.
  std::unique_ptr<ConfigFile> opened(std::string_view group = "Recent") const;
  // Replaces the file as a program that knows nothing of our lock would: a new file renamed
  // over it.
  void replaceBehindOurBack(std::string_view text) const;
  // Flushes `file` with `fault` in force, expects the flush to fail and the host error to give
  // the fault's reason; that error, when one was recorded.
  static std::optional<host::ServiceFailure> flushFailing(ConfigFile& file, const Fault& fault);

  TemporaryDirectory directory;
  const std::string path = directory / "pelgrn.ini";
};

}  // namespace pelgrin::testing
