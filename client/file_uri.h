// The one reader of file:// URIs in the client library and its xbel plugin (which compiles the
// same source in): what local path, if any, a URI names. A plain function of the text and this
// machine's name; it looks at nothing on disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelgrin::client {

// The absolute path that a file:// URI of this machine names, its %XX escapes decoded. The
// scheme is "file" in any case; the host is empty, "localhost" or this machine's name, in any
// case ("file:/path", with no host at all, counts as empty). Nothing for any other text: another
// scheme or host, a path that is not absolute, a query or fragment, a malformed escape, or an
// escape that would hide a '/' (%2F) or a zero byte (%00) in a name.
std::optional<std::string> localFilePath(std::string_view command);

}  // namespace pelgrin::client
