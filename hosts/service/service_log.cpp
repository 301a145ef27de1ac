#include "hosts/service/service_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace pelgrin::service {
namespace {

// Whether systemd connected standard error to the journal: JOURNAL_STREAM holds the device and
// inode of that stream, which standard error no longer is once redirected.
bool stderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  char end = 0;
  if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &end) != 2) return false;
  struct stat status {};
  return ::fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace

Log::Log(bool verbose) : verbose_(verbose), toJournal_(stderrIsJournal()) {}

void Log::problem(const std::string& topic, const std::string& line) {
  {
    const std::lock_guard lock(mutex_);
    notices_.erase(topic);
    auto [known, fresh] = problems_.try_emplace(topic, line);
    if (!fresh && known->second == line) return;
    known->second = line;
  }
  write(warningPriority, line);
}

void Log::notice(const std::string& topic, const std::string& line) {
  {
    const std::lock_guard lock(mutex_);
    problems_.erase(topic);
    auto [known, fresh] = notices_.try_emplace(topic, line);
    if (!fresh && known->second == line) return;
    known->second = line;
  }
  detail(line);
}

void Log::solved(const std::string& topic, std::string_view line) {
  {
    const std::lock_guard lock(mutex_);
    notices_.erase(topic);
    if (problems_.erase(topic) == 0) return;
  }
  write(infoPriority, line);
}

void Log::error(std::string_view line) {
  write(errorPriority, line);
}

void Log::info(std::string_view line) {
  write(infoPriority, line);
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
