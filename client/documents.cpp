// Titles and commands for files named on a command line.
#include <pelgrin/documents.h>

#include <cstring>
#include <new>
#include <system_error>

#include "client/calls.h"
#include "hostplatform/characters.h"
#include "hostplatform/services/mime_database.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

bool keptInUriPath(unsigned char byte) {
  return host::text::isAsciiLetter(static_cast<char>(byte)) ||
         host::text::isAsciiDigit(static_cast<char>(byte)) ||
         std::strchr("-._~!$&'()*+,;=:@/", byte) != nullptr;
}

// A URL begins with a scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool isUrl(std::string_view text) {
  return !host::text::urlScheme(text).empty();
}

// The absolute form of a path that exists: "." and ".." taken out where that still names the
// same file (a ".." after a symbolic link may not), else the file's canonical path.
fs::path absoluteExisting(const fs::path& path, std::error_code& error) {
  const fs::path absolute = fs::absolute(path, error);
  if (error) return {};
  fs::path normal = absolute.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  if (fs::equivalent(normal, absolute, error) && !error) return normal;
  return fs::canonical(absolute, error);
}

}  // namespace

std::string fileUri(const fs::path& absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolutePath.native()) {
    const auto byte = static_cast<unsigned char>(c);
    if (keptInUriPath(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0xF];
    }
  }
  return uri;
}

Result<Document> fileDocument(const fs::path& path) {
  return client::runCall([&] {
    std::error_code error;
    const fs::path absolute = absoluteExisting(path, error);
    if (error) {
      const std::string reason = error.message();
      const fs::path shown = fs::absolute(path, error);
      throw Failure(Error{ErrorKind::fileUnusable, (error ? path : shown).string(), reason});
    }
    const std::string title = absolute.has_filename() ? absolute.filename().string() : "/";
    return Document{title, fileUri(absolute)};
  });
}

std::string absoluteCommand(std::string_view command) {
  if (command.empty() || command.front() == '/' || isUrl(command)) return std::string(command);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(fs::path(command), error))) return std::string(command);
  const fs::path absolute = absoluteExisting(fs::path(command), error);
  return error ? std::string(command) : absolute.string();
}

std::vector<std::string> iconNamesOfType(std::string_view typeName) {
  try {
    return host::mime::iconNamesOfType(typeName);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace pelgrin
