// Document kinds by URL scheme and file extension. A command is a plain path or a URL; http and
// https open web links, file URLs and plain paths are judged by their path: a trailing '/'
// names a folder, otherwise the extension (compared without case) decides. A query or fragment
// never counts as part of the extension.
#include "platform/document_kinds.h"

#include <array>
#include <string>
#include <string_view>

namespace platform {
namespace {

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

char lowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lowerAscii(c);
  return lower;
}

bool isAsciiLetter(char c) noexcept {
  return lowerAscii(c) >= 'a' && lowerAscii(c) <= 'z';
}

bool isSchemeCharacter(char c) noexcept {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The URL scheme in lower case ("" for a plain path): a letter, then letters, digits, '+', '-'
// or '.', up to the first ':'.
std::string schemeOf(std::string_view command) {
  const std::size_t colon = command.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(command.front())) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    if (!isSchemeCharacter(command[i])) return {};
  }
  return lowerAscii(command.substr(0, colon));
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

Kind kindOfPath(std::string_view path) {
  path = withoutQueryOrFragment(path);
  if (path.empty()) return unknownKind;
  if (path.back() == '/') return folder;
  const std::string extension = lowerAscii(extensionOf(path));
  for (const Extension& known : extensions) {
    if (known.name == extension) return known.kind;
  }
  return unknownKind;
}

}  // namespace

DocumentKind documentKindOfUrl(const ByteString& command) {
  const std::string_view text = command.view();
  const std::string scheme = schemeOf(text);
  if (scheme.empty()) return kindOfPath(text);
  if (scheme == "http" || scheme == "https") return webLink;
  if (scheme == "file") return kindOfPath(pathOfFileUrl(text));
  return unknownKind;
}

ByteString typeNameOfKind(DocumentKind kind) {
  return ByteString(typeNames[kind < kindCount ? kind : DocumentKind{unknownKind}]);
}

}  // namespace platform
