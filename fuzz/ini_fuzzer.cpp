// Any text parsed as an INI document, written, and parsed again gives the same groups, keys and
// values, and the written text is stable: the reparsed document writes it unchanged. The same
// holds once a key is written into every group and a new group is added, so the lines we
// generate fit among whatever lines we kept. The first byte also picks the longest key a reader
// takes, so that seeds stay plain INI files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostplatform/services/ini_text.h"

namespace {

using host::ini::IniDocument;

void require(bool holds) {
  if (!holds) std::abort();
}

// Writes `document`, parses the text again, and checks both properties.
void checkRoundTrip(const IniDocument& document, std::size_t longestKey) {
  const std::string written = document.write();
  const IniDocument again = IniDocument::parse(written, longestKey);
  require(again.contents() == document.contents());
  require(again.write() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Mostly no limit; sometimes a short one, so that long keys turn into kept lines.
  const std::size_t longestKey = data[0] < 0xF0 ? std::string_view::npos : data[0] - 0xF0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  IniDocument document = IniDocument::parse(std::string(text), longestKey);
  checkRoundTrip(document, longestKey);

  // Keys a reader with that limit takes: a longer one would read back as a plain line.
  const std::string_view added = std::string_view("added").substr(0, longestKey);
  for (const host::ini::IniGroup* group : std::vector(document.groups())) {
    document.group(group->name()).write(added, "new\nvalue ");
  }
  document.group("new group").write(added.substr(0, 1), "v");
  checkRoundTrip(document, longestKey);
  return 0;
}
