// The pause file: one line, "until=SECONDS\n".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <pelgrin/recording_pause.h>
#include <pelgrin/small_file.h>

namespace pelgrin {
namespace {

constexpr std::size_t pauseFileCap = 256;
constexpr std::int64_t longestPause = 366LL * 24 * 3600;

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Error pauseError(const std::filesystem::path& file, int error) {
  return Error{ErrorKind::writeFailed, file.string(), std::strerror(error)};
}

}  // namespace

std::optional<RecordingPause> currentPause(const std::filesystem::path& directory,
                                           std::int64_t now) {
  const Result<std::optional<std::string>> text =
      readSmallFile(directory / pauseFileName, pauseFileCap);
  if (!text || !*text) return std::nullopt;
  std::string_view line(**text);
  if (!line.starts_with("until=")) return std::nullopt;
  line.remove_prefix(6);
  line = line.substr(0, line.find('\n'));
  const std::optional<std::int64_t> until = number(line);
  if (!until || *until < 0 || (*until != 0 && *until <= now)) return std::nullopt;
  return RecordingPause{*until};
}

Result<void> pauseRecording(const std::filesystem::path& directory,
                            std::optional<std::chrono::seconds> duration, std::int64_t now) {
  const std::filesystem::path file = directory / pauseFileName;
  const std::filesystem::path temporary = directory / (std::string(pauseFileName) + ".new");
  const std::int64_t until = duration ? now + duration->count() : 0;
  const std::string text = "until=" + std::to_string(until) + "\n";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return pauseError(file, errno);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const int writeError = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = written ? errno : writeError;
    ::unlink(temporary.c_str());
    return pauseError(file, error);
  }
  return {};
}

Result<void> resumeRecording(const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / pauseFileName;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return pauseError(file, errno);
  return {};
}

std::optional<std::chrono::seconds> parseDuration(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  const std::int64_t scale = unit == 's'   ? 1
                             : unit == 'm' ? 60
                             : unit == 'h' ? 3600
                             : unit == 'd' ? 86400
                                           : 0;
  const std::optional<std::int64_t> count = number(text.substr(0, text.size() - 1));
  if (scale == 0 || !count || *count <= 0 || *count > longestPause / scale) return std::nullopt;
  return std::chrono::seconds(*count * scale);
}

}  // namespace pelgrin
