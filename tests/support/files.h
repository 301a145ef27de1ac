// Files that a test makes and looks at: a temporary directory of its own, whole-file reads and
// writes, the names in a directory and a file's permission bits. Every failure to set these up
// throws, so that a test never runs against the wrong files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelgrin::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const fs::path& path() const { return path_; }
  // The path of `name` inside, as the string that a ByteString or a system call takes.
  std::string operator/(std::string_view name) const;
  // Removes everything inside, for the next case of a table.
  void clear() const;

 private:
  fs::path path_;
};

// The file's bytes; an empty string when it cannot be read.
std::string readText(const fs::path& path);
// Replaces the file's bytes with `text`, creating it when it is missing.
void writeText(const fs::path& path, std::string_view text);
// The names in a directory, sorted.
std::vector<std::string> filesIn(const fs::path& directory);
// The permission bits of the file that `path` names, following symbolic links.
mode_t permissionsOf(const fs::path& path);
// This machine's name, as the host of its file:// URIs may give it.
std::string hostName();

}  // namespace pelgrin::testing
