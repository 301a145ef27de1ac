// Documents as people name them, turned into what the list records: a title and the command that
// opens it. Plain functions of the file system and the working directory; no list is involved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// What the list records for one document.
struct Document {
  std::string title;
  std::string command;

  friend bool operator==(const Document&, const Document&) = default;
};

// The file:// URI of an absolute path, its bytes percent-encoded as a URI path needs (RFC 3986:
// all but the unreserved characters, the sub-delimiters, ':', '@' and '/').
PELGRIN_HOST_API std::string fileUri(const std::filesystem::path& absolutePath);

// The document for the file or directory at `path`, relative to the working directory or
// absolute, or named by a file:// URI of this host: titled by its name, opened by its file://
// URI. Fails with fileUnusable when nothing
// is there or it cannot be reached.
PELGRIN_HOST_API Result<Document> fileDocument(const std::filesystem::path& path);

// The document for a web address ("scheme://host/..." of any scheme but file): titled by its
// last path segment, its escapes decoded, or else by its host. Nothing for any other text.
PELGRIN_HOST_API std::optional<Document> webDocument(std::string_view url);

// The local file that `pathOrUri` names: an absolute path as it is, or a file:// URI of this
// machine (the scheme in any case; no host, "localhost" or this machine's name, in any case) with
// its escapes decoded. Nothing for anything else: a relative path or an option ("-x"), another
// scheme or host, a query or fragment, a malformed escape, or one that would hide a '/' or a zero
// byte in a name (%2F, %00). Looks at nothing on disk.
PELGRIN_HOST_API std::optional<std::filesystem::path> localFileOf(std::string_view pathOrUri);

// Whether `command` names a local file that is gone for good (documentState gives
// DocumentState::gone, <pelgrin/document_state.h>): not a file on a drive that is away or a file
// system that does not answer, nor a file that cannot be looked at, nor a web address.
PELGRIN_HOST_API bool isMissing(std::string_view command);

// `command` as the list should keep it: a relative path of an existing file made absolute;
// URLs, absolute paths and everything else as given.
PELGRIN_HOST_API std::string absoluteCommand(std::string_view command);

// The names under which a desktop's icon theme may hold the icon of a content type (an entry's
// "ContentType"), the most specific first, as the desktop's shared MIME database gives them:
// "text-plain", the generic icon of the type's kind, "text-x-generic". Names that could lead a
// theme lookup elsewhere (a '/', a leading '.') are never given; none for a type name that is
// none, or when no memory is left.
PELGRIN_HOST_API std::vector<std::string> iconNamesOfType(std::string_view typeName);

}  // namespace pelgrin
