// Titles and commands for files named on a command line.
#include <pelgrin/documents.h>

#include <cctype>
#include <cstring>
#include <system_error>

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

bool keptInUriPath(unsigned char byte) {
  return std::isalnum(byte) != 0 || std::strchr("-._~!$&'()*+,;=:@/", byte) != nullptr;
}

// A URL begins with a scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool isUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos ||
      std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
    return false;
  }
  for (const char c : text.substr(1, colon - 1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) == 0 && byte != '+' && byte != '-' && byte != '.') return false;
  }
  return true;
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
  std::error_code error;
  const fs::path absolute = absoluteExisting(path, error);
  if (error) {
    const std::string reason = error.message();
    const fs::path shown = fs::absolute(path, error);
    return Error{ErrorKind::fileUnusable, (error ? path : shown).string(), reason};
  }
  const std::string title = absolute.has_filename() ? absolute.filename().string() : "/";
  return Document{title, fileUri(absolute)};
}

std::string absoluteCommand(std::string_view command) {
  if (command.empty() || command.front() == '/' || isUrl(command)) return std::string(command);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(fs::path(command), error))) return std::string(command);
  const fs::path absolute = absoluteExisting(fs::path(command), error);
  return error ? std::string(command) : absolute.string();
}

}  // namespace pelgrin
