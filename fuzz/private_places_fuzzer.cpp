// Any text taken as a settings file of private places gives private places without failing,
// and every problem it reports names the file; the places then answer for any path and command,
// the input's own lines among them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/private_places.h>

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const pelgrin::PrivatePlaces places =
      pelgrin::PrivatePlaces::fromText(text, "fuzz.conf", problems);
  for (const std::string& problem : problems) require(problem.starts_with("fuzz.conf"));

  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    (void)places.matchPath("/" + line);
    (void)places.matchCommand(line);
    (void)pelgrin::isUnder("/" + line, "/home/u");
  }
  return 0;
}
