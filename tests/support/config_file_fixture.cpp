#include "tests/support/config_file_fixture.h"

#include <cstdio>
#include <cstring>

namespace pelgrin::testing {

Entries entriesOf(ConfigFile& file, std::string_view group) {
  file.selectGroup(ByteString(group));
  Entries entries;
  for (std::uint16_t i = 0; i < file.keyCount(); ++i) {
    entries.emplace_back(file.keyName(i).view(), file.value(i).view());
  }
  return entries;
}

Entries entriesOnDisk(const std::string& path, std::string_view group) {
  ConfigFile file;
  file.open(ByteString(path));
  return entriesOf(file, group);
}

std::unique_ptr<ConfigFile> ConfigFileTest::opened(std::string_view group) const {
  auto file = std::make_unique<ConfigFile>();
  file->open(ByteString(path));
  file->selectGroup(ByteString(group));
  return file;
}

void ConfigFileTest::replaceBehindOurBack(std::string_view text) const {
  const std::string elsewhere = directory / "elsewhere";
  writeText(elsewhere, text);
  ASSERT_EQ(std::rename(elsewhere.c_str(), path.c_str()), 0);
}

std::optional<host::ServiceFailure> ConfigFileTest::flushFailing(ConfigFile& file,
                                                                 const Fault& fault) {
  const InjectedFault injected(fault);
  const ErrorWatch errors;
  EXPECT_FALSE(file.flush()) << fault.name;
  const std::optional<host::ServiceFailure> error = errors.newError();
  EXPECT_TRUE(error) << fault.name;
  if (error) {
    EXPECT_EQ(error->reason, std::strerror(fault.code)) << fault.name;
  }
  return error;
}

}  // namespace pelgrin::testing
