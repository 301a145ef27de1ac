// The view as "key=value" lines; texts are kept to one line of printable characters.
#include <pelgrin/service_view.h>

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <string_view>

#include <pelgrin/small_file.h>

namespace pelgrin {
namespace {

// A view is a few lines; the spans are bounded by the service.
constexpr std::size_t viewFileCap = 64 * 1024;

// Negatives are refused too, so every number read here is 0 or more.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A text on one line: control characters become spaces.
std::string oneLine(std::string_view text) {
  // Bytes below 0x20 and DEL become spaces, and bytes from 0x80 are kept so UTF-8 survives: "a\nb"
  // is written "a b" and cannot start a line of its own key.
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return line;
}

// From and until split at the first space; until may be 0 below from, otherwise not below it: "5
// 3" fails, "5 0" and "5 5" pass.
std::optional<OffSpan> span(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> from = number(text.substr(0, space));
  const std::optional<std::int64_t> until = number(text.substr(space + 1));
  if (!from || !until || (*until != 0 && *until < *from)) return std::nullopt;
  return OffSpan{*from, *until};
}

}  // namespace

Result<std::optional<ServiceView>> readServiceView(const std::filesystem::path& directory) {
  Result<std::optional<std::string>> text =
      readSmallFile(directory / serviceViewFileName, viewFileCap);
  if (!text) return text.error();
  // A missing file is success with no view, unlike a read error.
  if (!*text) return std::optional<ServiceView>();
  ServiceView view;
  std::string_view rest = **text;
  // Lines without '=' and comments are skipped and unknown keys ignored; a repeated key
  // overwrites, except off, whose lines gather in order. A malformed number reads as 0 and a
  // malformed off line is dropped.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    // Everything after the first '=', so a value may itself hold '='.
    const std::string_view value = line.substr(equals + 1);
    if (key == "written") {
      view.written = number(value).value_or(0);
    } else if (key == "process") {
      view.process = number(value).value_or(0);
    } else if (key == "following") {
      view.following = std::string(value);
    } else if (key == "resting") {
      view.resting = std::string(value);
    } else if (key == "switch-off") {
      view.switchOff = std::string(value);
    } else if (key == "off") {
      if (std::optional<OffSpan> off = span(value)) view.off.push_back(*off);
    }
  }
  return std::optional<ServiceView>(std::move(view));
}

Result<void> writeServiceView(const std::filesystem::path& directory, const ServiceView& view) {
  std::string text =
      "# pelgrind's view of recording, for 'pelgrin status'; times in microseconds since 1970\n";
  text += "written=" + std::to_string(view.written) + "\n";
  // process is left out when 0, which the reader takes as 0 again.
  if (view.process != 0) text += "process=" + std::to_string(view.process) + "\n";
  if (view.following) text += "following=" + oneLine(*view.following) + "\n";
  if (view.resting) text += "resting=" + oneLine(*view.resting) + "\n";
  if (view.switchOff) text += "switch-off=" + oneLine(*view.switchOff) + "\n";
  for (const OffSpan& off : view.off) {
    text += "off=" + std::to_string(off.from) + " " + std::to_string(off.until) + "\n";
  }
  return replaceSmallFile(directory / serviceViewFileName, text);
}

bool publisherRuns(const ServiceView& view) {
  // Only 1 up to pid_t's largest is asked about: kill with 0 or a negative id would address
  // process groups, and a wider value would not fit the cast.
  if (view.process <= 0 || view.process > std::numeric_limits<pid_t>::max()) return false;
  const auto process = static_cast<pid_t>(view.process);
  // Signal 0 checks only that the process exists; an error other than ESRCH, such as EPERM, still
  // counts as running.
  if (::kill(process, 0) != 0 && errno == ESRCH) return false;
  // Where /proc tells the program's name, a process id taken over by another program is told.
  std::ifstream name("/proc/" + std::to_string(process) + "/comm");
  std::string comm;
  // When comm cannot be read, kill's answer stands.
  if (!name || !std::getline(name, comm)) return true;
  return comm == "pelgrind";
}

}  // namespace pelgrin
