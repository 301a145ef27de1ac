// Document kinds by URL scheme and file name. A command is a plain path or a URL; http and https
// open web links, file URLs and plain paths are judged by their path: a trailing '/' names a
// folder, otherwise the file name decides, through the shared MIME database
// (hostplatform/services/mime_database.h) and, where that knows no type (or is missing), through
// the extension (compared without case) in the built-in table below. A query or fragment never
// counts as part of the name.
//
// A kind is one byte. The built-in kinds have fixed numbers; the other types the database gives
// are numbered as they are first met, from the first number after the built-in ones, and when
// the numbers run out the one handed out longest ago is given again. So a kind names its type
// until some two hundred other new types have been met since, and is meant to be turned into its
// name at once, as the component does.
#include "platform/document_kinds.h"

#include <array>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hostplatform/characters.h"
#include "hostplatform/services/mime_database.h"

namespace platform {
namespace {

using host::text::hexDigitValue;
using host::text::lowerAscii;

// The numbers are indexes into typeNames; new kinds go at the end.
enum Kind : DocumentKind {
  unknownKind,
  plainText,
  htmlPage,
  pdfDocument,
  openDocumentText,
  openDocumentSpreadsheet,
  openDocumentPresentation,
  wordDocument,
  wordOpenXmlDocument,
  excelSheet,
  excelOpenXmlSheet,
  powerPointPresentation,
  powerPointOpenXmlPresentation,
  richText,
  pngImage,
  jpegImage,
  gifImage,
  svgImage,
  webpImage,
  bmpImage,
  folder,
  webLink,
  kindCount,
};

constexpr std::array<std::string_view, kindCount> typeNames = {
    "application/octet-stream",
    "text/plain",
    "text/html",
    "application/pdf",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
    "application/msword",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.ms-excel",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/rtf",
    "image/png",
    "image/jpeg",
    "image/gif",
    "image/svg+xml",
    "image/webp",
    "image/bmp",
    "inode/directory",
    "text/x-uri",
};

struct Extension {
  std::string_view name;  // lower case
  Kind kind;
};

constexpr std::array<Extension, 23> extensions = {{
    {"txt", plainText},
    {"text", plainText},
    {"log", plainText},
    {"html", htmlPage},
    {"htm", htmlPage},
    {"pdf", pdfDocument},
    {"odt", openDocumentText},
    {"ods", openDocumentSpreadsheet},
    {"odp", openDocumentPresentation},
    {"doc", wordDocument},
    {"docx", wordOpenXmlDocument},
    {"xls", excelSheet},
    {"xlsx", excelOpenXmlSheet},
    {"ppt", powerPointPresentation},
    {"pptx", powerPointOpenXmlPresentation},
    {"rtf", richText},
    {"png", pngImage},
    {"jpg", jpegImage},
    {"jpeg", jpegImage},
    {"gif", gifImage},
    {"svg", svgImage},
    {"webp", webpImage},
    {"bmp", bmpImage},
}};

// The URL scheme in lower case ("" for a plain path).
std::string schemeOf(std::string_view command) {
  return lowerAscii(host::text::urlScheme(command));
}

// The path of a file URL: "file:///a/b" and "file://host/a/b" give "/a/b", "file:/a/b" too.
std::string_view pathOfFileUrl(std::string_view url) {
  url.remove_prefix(url.find(':') + 1);
  if (!url.starts_with("//")) return url;
  url.remove_prefix(2);
  const std::size_t pathStart = url.find('/');
  return pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
}

std::string_view withoutQueryOrFragment(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

// The extension of the last segment; none when its only dot leads the name (".profile").
std::string_view extensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The text with each "%XX" of a URL replaced by the byte it stands for.
std::string percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

Kind kindOfExtension(std::string_view path) {
  const std::string extension = lowerAscii(extensionOf(path));
  for (const Extension& known : extensions) {
    if (known.name == extension) return known.kind;
  }
  return unknownKind;
}

// The numbers beyond the built-in kinds, each standing for a type the database gave.
class DatabaseKinds {
 public:
  DocumentKind kindOf(std::string_view type) {
    for (DocumentKind kind = 0; kind < kindCount; ++kind) {
      if (typeNames[kind] == type) return kind;
    }
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < used_; ++i) {
      if (names_[i] == type) return static_cast<DocumentKind>(kindCount + i);
    }
    const std::size_t slot = next_;
    names_[slot] = type;
    next_ = (next_ + 1) % names_.size();
    if (used_ < names_.size()) ++used_;
    return static_cast<DocumentKind>(kindCount + slot);
  }

  std::optional<std::string> nameOf(DocumentKind kind) {
    const std::lock_guard lock(mutex_);
    if (kind < kindCount || static_cast<std::size_t>(kind - kindCount) >= used_)
      return std::nullopt;
    return names_[kind - kindCount];
  }

 private:
  std::mutex mutex_;
  std::array<std::string, std::numeric_limits<DocumentKind>::max() + 1 - kindCount> names_;
  std::size_t used_ = 0;  // slots handed out so far
  std::size_t next_ = 0;  // the slot to hand out next
};

DatabaseKinds& databaseKinds() {
  static DatabaseKinds kinds;
  return kinds;
}

DocumentKind kindOfPath(std::string_view path, bool percentEncoded) {
  path = withoutQueryOrFragment(path);
  if (path.empty()) return unknownKind;
  if (path.back() == '/') return folder;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::shared_ptr<const host::mime::MimeDatabase> database = host::mime::systemDatabase();
  const std::optional<std::string_view> type =
      database->typeOf(percentEncoded ? std::string_view(percentDecoded(name)) : name);
  if (type) return databaseKinds().kindOf(*type);
  return kindOfExtension(path);
}

}  // namespace

DocumentKind documentKindOfUrl(const ByteString& command) {
  const std::string_view text = command.view();
  const std::string scheme = schemeOf(text);
  if (scheme.empty()) return kindOfPath(text, false);
  if (scheme == "http" || scheme == "https") return webLink;
  if (scheme == "file") return kindOfPath(pathOfFileUrl(text), true);
  return unknownKind;
}

ByteString typeNameOfKind(DocumentKind kind) {
  if (kind < kindCount) return ByteString(typeNames[kind]);
  if (const std::optional<std::string> name = databaseKinds().nameOf(kind))
    return ByteString(*name);
  return ByteString(typeNames[unknownKind]);
}

}  // namespace platform
