// Decoding file:// URIs of this machine.
#include "client/file_uri.h"

#include <limits.h>
#include <unistd.h>

#include "hostplatform/characters.h"

namespace pelgrin::client {
namespace {

// Whether `host`, a URI's authority, names this machine.
bool isThisHost(std::string_view host) {
  if (host.empty()) return true;
  const std::string lower = host::text::lowerAscii(host);
  if (lower == "localhost") return true;
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  return lower == host::text::lowerAscii(name);
}

// `path` with its escapes decoded; nothing when one is malformed or stands for '/' or a zero
// byte, which a name cannot hold.
std::optional<std::string> decodedPath(std::string_view path) {
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\0' || c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      decoded += c;
      continue;
    }
    const int high = i + 2 < path.size() ? host::text::hexDigitValue(path[i + 1]) : -1;
    const int low = i + 2 < path.size() ? host::text::hexDigitValue(path[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0' || byte == '/') return std::nullopt;
    decoded += byte;
    i += 2;
  }
  return decoded;
}

}  // namespace

std::optional<std::string> localFilePath(std::string_view command) {
  const std::string_view scheme = host::text::urlScheme(command);
  if (host::text::lowerAscii(scheme) != "file") return std::nullopt;
  std::string_view rest = command.substr(scheme.size() + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !isThisHost(rest.substr(0, slash))) {
      return std::nullopt;
    }
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  return decodedPath(rest);
}

}  // namespace pelgrin::client
