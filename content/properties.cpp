// Property values: the table of the seven properties, finding a name in it, and each
// property's value for the folder and for an entry.
#include <array>
#include <string_view>

#include "content/pelgrin_component.h"
#include "content/property_table.h"
#include "platform/document_kinds.h"
#include "platform/records.h"

namespace pelgrin {

constexpr std::int32_t readOnlyAttribute = 2;

const PropertyRow propertyTable[] = {
    {"ContentType", handles::contentType, &platform::stringType, readOnlyAttribute},
    {"HasDocuments", handles::hasDocuments, &platform::booleanType, readOnlyAttribute},
    {"HasFolder", handles::hasFolder, &platform::booleanType, readOnlyAttribute},
    {"IsDocument", handles::isDocument, &platform::booleanType, readOnlyAttribute},
    {"IsFolder", handles::isFolder, &platform::booleanType, readOnlyAttribute},
    {"Title", handles::title, &platform::stringType, readOnlyAttribute},
    {"userCommand", handles::userCommand, &platform::stringType, readOnlyAttribute},
    {nullptr, 0, nullptr, 0},
};

constinit std::int32_t propertyCount = 0;

void countPropertyRowsIfNeeded() noexcept {
  if (propertyCount != 0) return;
  std::int32_t rows = 0;
  while (propertyTable[rows].name != nullptr) ++rows;
  propertyCount = rows;
}

namespace {

// Room for the sought name's first bytes. Every row's name is shorter than this less one
// character, so a longer name sorts against each row as its first bytes do: converting just
// those orders it as converting all of it would, and needs no allocation.
constexpr std::size_t soughtBytes = 32;

}  // namespace

std::uint16_t handleOf(const platform::WideString& name) {
  countPropertyRowsIfNeeded();
  std::array<char, soughtBytes> buffer;
  const std::string_view sought = platform::toUtf8Within(name.view(), buffer);
  std::int32_t lo = 0;
  std::int32_t hi = propertyCount - 1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const int order = platform::compareWithLiteral(sought, propertyTable[mid].name, 0xFFFF);
    if (order == 0) return propertyTable[mid].handle;
    if (order == 1) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return handles::notFound;
}

namespace {

platform::AnyValue folderValue(std::uint16_t handle) {
  switch (handle) {
    case handles::title:
      return platform::AnyValue::ofString(u"Recent_Documents");
    case handles::contentType:
      return platform::AnyValue::ofString(u"application/x-pelgrin");
    case handles::userCommand:
      return platform::AnyValue::ofString(platform::WideString());
    case handles::isFolder:
    case handles::hasDocuments:
      return platform::AnyValue::ofBoolean(true);
    case handles::hasFolder:
    case handles::isDocument:
      return platform::AnyValue::ofBoolean(false);
    default:
      return {};
  }
}

platform::ContentTypeRecord contentTypeOf(const platform::ByteString& command) {
  const platform::DocumentKind kind = platform::documentKindOfUrl(command);
  return platform::ContentTypeRecord{platform::toWideString(platform::typeNameOfKind(kind)), {}};
}

platform::AnyValue entryValue(std::uint16_t handle, const PelgrinComponent& entry) {
  switch (handle) {
    case handles::title:
      return platform::AnyValue::ofString(platform::toWideString(entry.title()));
    case handles::contentType:
      return platform::AnyValue::ofContentTypeRecord(contentTypeOf(entry.command()));
    case handles::userCommand:
      return platform::AnyValue::ofString(platform::toWideString(entry.command()));
    case handles::isDocument:
      return platform::AnyValue::ofBoolean(true);
    case handles::isFolder:
    case handles::hasDocuments:
    case handles::hasFolder:
      return platform::AnyValue::ofBoolean(false);
    default:
      return {};
  }
}

}  // namespace

platform::AnyValue PelgrinComponent::propertyValue(const platform::WideString& name) {
  const std::uint16_t handle = handleOf(name);
  return isRootFolder() ? folderValue(handle) : entryValue(handle, *this);
}

}  // namespace pelgrin
