// Titles and commands for files named on a command line.
#include <pelgrin/documents.h>

#include <cstring>
#include <new>
#include <system_error>

#include <pelgrin/document_state.h>

#include "client/calls.h"
#include "client/file_uri.h"
#include "hostplatform/characters.h"
#include "hostplatform/services/mime_database.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

// Bytes for which this returns true go into a file URI as they are: ASCII letters, digits and the
// listed punctuation. Every other byte, including each byte of a multi-byte UTF-8 character, is
// written by fileUri as %XX.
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
  // A path that lexically_normal leaves ending in a slash, such as "/a/b/", loses it here and
  // becomes "/a/b". "/" has no relative path, so it stays as it is.
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  // When a ".." followed a symbolic link, the lexical form can name another file, so equivalent()
  // decides. On a mismatch or an error, canonical() resolves the links instead.
  if (fs::equivalent(normal, absolute, error) && !error) return normal;
  return fs::canonical(absolute, error);
}

// A URL's path segment with its %XX escapes decoded; a stray '%', or one for NUL, kept as it is.
std::string decodedSegment(std::string_view segment) {
  std::string text;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Both digits are read only when two characters follow the '%'. A "%4" at the end gives -1
    // here and is copied unchanged.
    const int high = i + 2 < segment.size() ? host::text::hexDigitValue(segment[i + 1]) : -1;
    const int low = i + 2 < segment.size() ? host::text::hexDigitValue(segment[i + 2]) : -1;
    // The (high | low) test keeps "%00" undecoded, so a title never gains a NUL. For example,
    // "%41" becomes "A".
    if (segment[i] == '%' && high >= 0 && low >= 0 && (high | low) != 0) {
      text += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      text += segment[i];
    }
  }
  return text;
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
    // A file URI given as the path is turned into its local path and handled by the same call.
    if (std::optional<std::string> local = client::localFilePath(path.native())) {
      return fileDocument(fs::path(*local)).value();
    }
    std::error_code error;
    const fs::path absolute = absoluteExisting(path, error);
    if (error) {
      const std::string reason = error.message();
      // The error is reused here. If even the absolute form fails, the path as given names the
      // failure.
      const fs::path shown = fs::absolute(path, error);
      throw Failure(Error{ErrorKind::fileUnusable, (error ? path : shown).string(), reason});
    }
    // The root has no filename, so its title is "/".
    const std::string title = absolute.has_filename() ? absolute.filename().string() : "/";
    return Document{title, fileUri(absolute)};
  });
}

std::optional<Document> webDocument(std::string_view url) {
  const std::string_view scheme = host::text::urlScheme(url);
  if (scheme.empty() || host::text::lowerAscii(scheme) == "file") return std::nullopt;
  std::string_view rest = url.substr(scheme.size() + 1);
  // Only URLs with an authority are taken. "mailto:x" has no "//" and gives nothing.
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t end = rest.find_first_of("?#");
  rest = rest.substr(0, end);
  const std::size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  // Userinfo is dropped: "user@host" keeps "host".
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::string_view segment = path.substr(path.rfind('/') + 1);
  std::string title = decodedSegment(segment);
  if (title.empty()) title = std::string(host);
  if (title.empty()) return std::nullopt;
  return Document{std::move(title), std::string(url)};
}

std::optional<fs::path> localFileOf(std::string_view pathOrUri) {
  if (pathOrUri.starts_with('/')) {
    if (pathOrUri.find('\0') != std::string_view::npos) return std::nullopt;
    return fs::path(pathOrUri);
  }
  std::optional<std::string> path = client::localFilePath(pathOrUri);
  if (!path) return std::nullopt;
  return fs::path(std::move(*path));
}

bool isMissing(std::string_view command) {
  // Only gone counts as missing. A drive that is not connected or not answering does not.
  return documentState(command) == DocumentState::gone;
}

std::string absoluteCommand(std::string_view command) {
  // Empty commands, absolute paths and URLs are returned unchanged.
  if (command.empty() || command.front() == '/' || isUrl(command)) return std::string(command);
  std::error_code error;
  // symlink_status makes a dangling link count as existing. A name that does not exist is returned
  // as given.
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
