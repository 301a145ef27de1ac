// FilePath: joining paths and making them full, lexically: symbolic links are not followed, so
// "a/link/.." is "a" whatever the link names.
#include "platform/file_path.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The working directory, or "/" when it cannot be read (it was removed, or is too long).
std::string workingDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::string_view(buffer.c_str()).size());
      return buffer;
    }
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// Resolves "." and ".." and drops empty segments; ".." at the root stays at the root.
std::string normalizeAbsolute(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return "/";
  std::string normal;
  for (const std::string_view segment : segments) {
    normal += '/';
    normal += segment;
  }
  return normal;
}

}  // namespace

FilePath::FilePath(const ByteString& path, std::uint16_t /*options*/) : path_(path.view()) {}

FilePath& FilePath::append(const FilePath& other) {
  if (other.path_.starts_with('/') || path_.empty()) {
    path_ = other.path_;
  } else if (!other.path_.empty()) {
    if (!path_.ends_with('/')) path_ += '/';
    path_ += other.path_;
  }
  return *this;
}

ByteString FilePath::fullPath(std::uint16_t /*style*/, std::uint16_t /*flags*/,
                              std::uint16_t /*mask*/) const {
  const std::string absolute = path_.starts_with('/') ? path_ : workingDirectory() + "/" + path_;
  return ByteString(normalizeAbsolute(absolute));
}

}  // namespace platform
