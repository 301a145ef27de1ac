// Shared fixtures of the ConfigFile tests: a temporary directory, whole-file reads and writes,
// a group's entries as a ConfigFile reads them, the host errors recorded since a moment, and
// fault injection into the durable file layer's system calls.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostplatform/host_control.h"
#include "hostplatform/services/durable_file.h"
#include "platform/config_file.h"

namespace pelgrin::config_testing {

namespace fs = std::filesystem;
using platform::ByteString;
using platform::ConfigFile;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A fresh directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "pelgrin-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline Entries entriesOf(ConfigFile& file, std::string_view group) {
  file.selectGroup(ByteString(group));
  Entries entries;
  for (std::uint16_t i = 0; i < file.keyCount(); ++i) {
    entries.emplace_back(file.keyName(i).view(), file.value(i).view());
  }
  return entries;
}

inline Entries entriesOnDisk(const std::string& path, std::string_view group) {
  ConfigFile file;
  file.open(ByteString(path));
  return entriesOf(file, group);
}

inline std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t permissionsOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Tells whether, and what, a host error was recorded since it was made.
class ErrorWatch {
 public:
  ErrorWatch() : before_(sequenceNow()) {}
  std::optional<host::HostError> newError() const {
    std::optional<host::HostError> last = host::lastError();
    if (!last || last->sequence <= before_) return std::nullopt;
    return last;
  }

 private:
  static std::uint64_t sequenceNow() {
    const std::optional<host::HostError> last = host::lastError();
    return last ? last->sequence : 0;
  }
  std::uint64_t before_;
};

// Puts the real system calls back when a test that injected faults ends.
class SystemCallsGuard {
 public:
  SystemCallsGuard() : saved_(host::durable::systemCalls()) {}
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
  ~SystemCallsGuard() { host::durable::systemCalls() = saved_; }

 private:
  host::durable::SystemCalls saved_;
};

}  // namespace pelgrin::config_testing
