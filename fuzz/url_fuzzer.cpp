// Any text as a content's URL, as a property name, and as a name for the property catalog's
// lookups, against a small list in a temporary settings directory. The input is UTF-8 (invalid
// sequences become U+FFFD); behind a UTF-16LE byte-order mark (FF FE) it is raw UTF-16 code
// units instead, lone surrogates included.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "content/pelgrin_component.h"
#include "hostplatform/host_control.h"
#include "platform/content_interfaces.h"
#include "platform/wide_string.h"

namespace {

namespace fs = std::filesystem;

fs::path& settingsDirectory() {
  static fs::path directory;
  return directory;
}

void removeSettingsDirectory() {
  std::error_code ignored;
  fs::remove_all(settingsDirectory(), ignored);
}

platform::WideString textOf(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xFE) {
    return platform::WideString(
        platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  }
  std::u16string units((size - 2) / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);
  }
  return platform::WideString(units);
}

template <class I>
I* interfaceOf(const platform::ObjectRef& object, platform::InterfaceId id) {
  return object.query(id).as<I>();  // the object keeps the interface alive
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "pelgrin-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  settingsDirectory() = pattern;
  std::atexit(removeSettingsDirectory);
  std::ofstream(settingsDirectory() / "pelgrn.ini", std::ios::binary)
      << "[RecentDocuments]\nReport=file:///home/ada/report.odt\nPhotos=/home/ada/lisbon.jpg\n"
         "Notes=https://example.org/notes.html\n";
  host::useSettingsDirectory(settingsDirectory().string());
  // A folder that lives as long as the fuzzer keeps the list open, as a host's menu does: the
  // contents of each input then read it without opening it again.
  static const platform::ObjectRef folder = pelgrin::PelgrinComponent::createInstance();
  return folder ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::WideString text = textOf(data, size);

  const platform::ObjectRef content = pelgrin::PelgrinComponent::createInstance();
  if (!content) std::abort();
  auto* access = interfaceOf<platform::ContentAccess>(content, platform::contentAccessId());
  access->attachUrl(0, text);
  if (!(access->contentUrl() == text)) std::abort();

  auto* properties = interfaceOf<platform::PropertyAccess>(content, platform::PropertyAccess::id);
  properties->propertyValue(text);
  properties->propertyValue(u"Title");
  properties->propertyValue(u"userCommand");

  const platform::ObjectRef catalogObject = properties->propertyCatalog();
  if (catalogObject) {
    auto* catalog = catalogObject.as<platform::PropertyCatalog>();
    catalog->propertyByName(text);
    catalog->hasProperty(text);
  }
  return 0;
}
