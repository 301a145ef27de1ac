#include "hosts/service/service_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pelgrin::service {

Log::Log(bool verbose) : verbose_(verbose) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  toJournal_ = stream != nullptr && *stream != '\0';
}

void Log::problem(const std::string& topic, const std::string& line) {
  auto [known, fresh] = problems_.try_emplace(topic, line);
  if (!fresh && known->second == line) return;
  known->second = line;
  write(warningPriority, line);
}

void Log::solved(const std::string& topic, std::string_view line) {
  if (problems_.erase(topic) > 0) write(infoPriority, line);
}

void Log::error(std::string_view line) {
  write(errorPriority, line);
}

void Log::detail(std::string_view line) {
  if (verbose_) write(infoPriority, line);
}

void Log::write(Priority priority, std::string_view line) {
  // Built by appending: GCC 12's Release build warns of an overlapping copy in "<" + ....
  std::string text;
  if (toJournal_) {
    text += '<';
    text += std::to_string(priority);
    text += '>';
  } else {
    text += "pelgrind: ";
  }
  // One line, whatever a file name in it holds.
  for (const char c : line) text += (c == '\n' || c == '\r') ? ' ' : c;
  text += '\n';
  // Unbuffered and unchecked: there is nowhere else to report a log that cannot be written.
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace pelgrin::service
