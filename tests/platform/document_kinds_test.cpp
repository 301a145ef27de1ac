// Document kinds: a table of commands (plain paths and URLs) and the MIME type names their kinds
// give.
#include "platform/document_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using platform::ByteString;
using platform::documentKindOfUrl;
using platform::typeNameOfKind;

std::string typeNameOf(const char* command) {
  return std::string(typeNameOfKind(documentKindOfUrl(ByteString(command))).view());
}

TEST(DocumentKindsTest, NamesTheTypeACommandOpens) {
  struct Case {
    const char* command;
    const char* typeName;
  };
  const Case cases[] = {
      {"/home/a/notes.txt", "text/plain"},
      {"/home/a/NOTES.TXT", "text/plain"},
      {"/home/a/b.pdf", "application/pdf"},
      {"file:///home/a/b.pdf", "application/pdf"},
      {"FILE://localhost/home/a/B.Pdf", "application/pdf"},
      {"file:/home/a/b.pdf", "application/pdf"},
      {"/srv/page.html", "text/html"},
      {"/srv/page.htm", "text/html"},
      {"/d/a.odt", "application/vnd.oasis.opendocument.text"},
      {"/d/a.ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"/d/a.odp", "application/vnd.oasis.opendocument.presentation"},
      {"/d/a.doc", "application/msword"},
      {"/d/a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"/d/a.xls", "application/vnd.ms-excel"},
      {"/d/a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"/d/a.ppt", "application/vnd.ms-powerpoint"},
      {"/d/a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"/d/a.rtf", "application/rtf"},
      {"/i/a.png", "image/png"},
      {"/i/a.jpg", "image/jpeg"},
      {"/i/a.JPEG", "image/jpeg"},
      {"/i/a.gif", "image/gif"},
      {"/i/a.svg", "image/svg+xml"},
      {"/i/a.webp", "image/webp"},
      {"/i/a.bmp", "image/bmp"},
      {"/home/a/", "inode/directory"},
      {"/", "inode/directory"},
      {"file:///home/a/", "inode/directory"},
      {"http://example.org/", "text/x-uri"},
      {"HTTPS://example.org/report.pdf", "text/x-uri"},
      {"file:///home/a/b.pdf?page=2", "application/pdf"},
      {"file:///home/a/b.pdf#top", "application/pdf"},
      {"/home/a/b.png?x=1#y", "image/png"},
      {"/home/a.pdf/readme", "application/octet-stream"},
      {"/home/a/.pdf", "application/octet-stream"},
      {"/home/a/archive.tar.gz", "application/octet-stream"},
      {"/home/a/pdf", "application/octet-stream"},
      {"mailto:someone@example.org", "application/octet-stream"},
      {"ftp://example.org/a.pdf", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"?", "application/octet-stream"},
      {"file:", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(typeNameOf(c.command), c.typeName) << c.command;
}

TEST(DocumentKindsTest, EveryKindHasOneNameAndOtherValuesAreUnknown) {
  const platform::DocumentKind unknown = documentKindOfUrl(ByteString());
  EXPECT_EQ(typeNameOfKind(unknown).view(), "application/octet-stream");
  std::set<std::string> names;
  int named = 0;
  for (int kind = 0; kind <= 255; ++kind) {
    const std::string name(typeNameOfKind(static_cast<platform::DocumentKind>(kind)).view());
    ASSERT_FALSE(name.empty()) << kind;
    if (name == "application/octet-stream") continue;
    ++named;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(named)) << "no two kinds share a name";
}

}  // namespace
