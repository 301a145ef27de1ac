// FilePath: a file system path built from a ByteString, joined with others and turned into a
// full (absolute, lexically normal) path. It only computes; it never touches the file system
// except to read the working directory for a relative path.
#pragma once

#include <cstdint>
#include <string>

#include "byte_string.h"
#include "export.h"

namespace platform {

class PELGRIN_PLATFORM_API FilePath {
 public:
  // `options` is reserved; 0 is the only value in use.
  explicit FilePath(const ByteString& path, std::uint16_t options = 0);

  // Joins `other` behind this path with one '/'. An absolute `other` replaces this path.
  FilePath& append(const FilePath& other);

  // The absolute path with "." and ".." segments and repeated slashes resolved lexically. The
  // three options are reserved; the host passes 0, 0, 0xFFF8.
  ByteString fullPath(std::uint16_t style = 0, std::uint16_t flags = 0,
                      std::uint16_t mask = 0xFFF8) const;

 private:
  std::string path_;
};

}  // namespace platform
