// The mark as a key file: read by the client library's reader, written by GLib's, with
// g_file_set_contents_full's durable replace.
#include "hosts/service/mirror_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <pelgrin/key_file.h>

#include "hosts/service/glib_handles.h"

namespace pelgrin::service {
namespace {

// Both readMark and writeMark use these names, in the one group, so a mark written is read back
// under the same keys.
constexpr const char* group = "Desktop record";
constexpr const char* untilKey = "MirroredUntil";
constexpr const char* atUntilKey = "MirroredAtThatTime";
constexpr const char* aheadKey = "TakenAhead";
constexpr const char* takenKey = "InTheListFromTheRecord";

// A mark is a few lines; a hostile record may make it a few hundred addresses long.
constexpr std::size_t markFileCap = std::size_t{4} << 20;
// How many items dated ahead, and how many addresses at the mark's time, it remembers at most.
constexpr std::size_t aheadCap = 64;
// This cap bounds only the addresses MarkScan gathers at its newest time, and those it merges into
// a mark at the same time.
constexpr std::size_t atUntilCap = 256;
// The list holds nine documents; more taken addresses than that are garbage or a hostile edit.
constexpr std::size_t takenCap = 64;

// Every mark error names the mark file as its subject.
Error markError(ErrorKind kind, const std::filesystem::path& file, std::string reason) {
  return Error{kind, file.string(), std::move(reason)};
}

// A garbage mark carries no values, only the reason it was refused.
StoredMark garbage(std::string reason) {
  return StoredMark{StoredMark::State::garbage, {}, std::move(reason)};
}

// The file's bytes, or why not: an error for a file that cannot be opened or read, garbage for
// one that is no regular file or too large.
Result<std::variant<std::string, StoredMark>> markText(const std::filesystem::path& file) {
  // O_NONBLOCK keeps an open of a FIFO from blocking before fstat can refuse it as no regular
  // file. A file that is not there is no error: it gives a default StoredMark.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::variant<std::string, StoredMark>(StoredMark{});
    return markError(ErrorKind::readFailed, file, std::strerror(errno));
  }
  // Closes the descriptor on each return below, the failing ones included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return markError(ErrorKind::readFailed, file, std::strerror(errno));
  if (!S_ISREG(status.st_mode))
    return std::variant<std::string, StoredMark>(garbage("not a regular file"));
  // Checked before the buffer is sized from st_size, so a huge file is refused without allocating.
  if (static_cast<std::uint64_t>(status.st_size) > markFileCap) {
    return std::variant<std::string, StoredMark>(garbage("too large for a mark"));
  }
  // Reads until the size taken from fstat is filled or the file ends. A file that shrank meanwhile
  // is cut to what was read, and bytes added after the fstat are not read.
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return markError(ErrorKind::readFailed, file, std::strerror(errno));
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return std::variant<std::string, StoredMark>(std::move(text));
}

// A missing key gives an empty list, not an error.
std::vector<std::string> stringList(const pelgrin::KeyFile& keys, const char* key) {
  const std::optional<std::string_view> value = keys.value(group, key);
  return value ? keyFileList(*value) : std::vector<std::string>{};
}

// A whole number as written, or nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  std::int64_t number = 0;
  // from_chars takes no leading space or plus sign, and the end check refuses trailing text: "12"
  // gives 12, while "12x", " 12" and a number too large for int64 give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The pointers borrow from `list`, which outlives the call; an empty list writes the key with no
// values.
void setStringList(GKeyFile* keys, const char* key, const std::vector<std::string>& list) {
  std::vector<const gchar*> values;
  for (const std::string& value : list) values.push_back(value.c_str());
  g_key_file_set_string_list(keys, group, key, values.data(), values.size());
}

}  // namespace

MarkScan::MarkScan(std::optional<Mark> mark, std::int64_t now)
    : mark_(std::move(mark)), now_(now) {}

// An item dated after the scan's `now` is judged only by its exact date and address against the
// mark's ahead set. Any other item is old when it is before `until`, or at `until` with its
// address already taken then. For example, with until 100 and atUntil {a}, a visit at 99 is old, a
// at 100 is old, and b at 100 is new.
bool MarkScan::isNew(const DesktopRecentItem& item) {
  const std::string& address = item.document.command;
  if (item.visited > now_) {
    std::pair<std::int64_t, std::string> dated{item.visited, address};
    if (mark_ && mark_->ahead.contains(dated)) return false;
    aheadSeen_.insert(std::move(dated));
    return true;
  }
  if (mark_ && (item.visited < mark_->until ||
                (item.visited == mark_->until && mark_->atUntil.contains(address)))) {
    return false;
  }
  // Keeps the latest time among the new items and the addresses at it: visits at 150 by a and b
  // give {a, b}, and a later one at 160 by c starts over with {c}.
  if (!newest_ || item.visited > *newest_) {
    newest_ = item.visited;
    atNewest_ = {address};
  } else if (item.visited == *newest_ && atNewest_.size() < atUntilCap) {
    atNewest_.insert(address);
  }
  return true;
}

// Nothing is made only when there was no mark and the scan found nothing new. `until` only moves
// forward; a scan whose newest time equals it adds addresses up to the cap. The taken set passes
// through unchanged.
std::optional<Mark> MarkScan::advanced() const {
  if (!mark_ && !newest_ && aheadSeen_.empty()) return std::nullopt;
  Mark mark = mark_.value_or(Mark{});
  if (newest_ && (!mark_ || *newest_ > mark.until)) {
    mark.until = *newest_;
    mark.atUntil = atNewest_;
  } else if (newest_ && *newest_ == mark.until) {
    for (const std::string& address : atNewest_) {
      if (mark.atUntil.size() < atUntilCap) mark.atUntil.insert(address);
    }
  }
  mark.ahead.insert(aheadSeen_.begin(), aheadSeen_.end());
  // What the mark has passed needs no remembering; of the rest, the latest.
  std::erase_if(mark.ahead, [&](const auto& dated) { return dated.first <= mark.until; });
  while (mark.ahead.size() > aheadCap) mark.ahead.erase(mark.ahead.begin());
  return mark;
}

// Parse faults, and a missing or non-numeric MirroredUntil, make the whole mark garbage. Malformed
// ahead entries are only skipped.
Result<StoredMark> readMark(const std::filesystem::path& file, std::int64_t now) {
  Result<std::variant<std::string, StoredMark>> read = markText(file);
  if (!read) return read.error();
  if (auto* stored = std::get_if<StoredMark>(&*read)) return std::move(*stored);
  const std::string& text = std::get<std::string>(*read);
  const pelgrin::KeyFile keys = parseKeyFile(text);
  if (!keys.faults.empty()) {
    return garbage("line " + std::to_string(keys.faults.front().line) + " " +
                   keys.faults.front().what);
  }
  const std::optional<std::string_view> until = keys.value(group, untilKey);
  if (!until) return garbage(std::string("no ") + untilKey + " in [" + group + "]");
  const std::optional<std::int64_t> untilTime = wholeNumber(*until);
  if (!untilTime) return garbage(std::string(untilKey) + " is no whole number");
  StoredMark stored{StoredMark::State::present, {}, {}};
  stored.mark.until = *untilTime;
  for (std::string& address : stringList(keys, atUntilKey)) {
    stored.mark.atUntil.insert(std::move(address));
  }
  for (const std::string& entry : stringList(keys, aheadKey)) {
    const std::size_t space = entry.find(' ');
    if (space == std::string::npos) continue;
    const std::optional<std::int64_t> date = wholeNumber(std::string_view(entry).substr(0, space));
    if (date) stored.mark.ahead.emplace(*date, entry.substr(space + 1));
  }
  for (std::string& address : stringList(keys, takenKey)) {
    if (stored.mark.taken.size() < takenCap) stored.mark.taken.insert(std::move(address));
  }
  // With until 200 and now 150, until becomes 150, and atUntil is cleared because its addresses
  // were taken at 200, not at 150.
  if (stored.mark.until > now) {
    // Made by a clock that ran ahead: from now on, visits are measured from now.
    stored.mark.until = now;
    stored.mark.atUntil.clear();
  }
  return stored;
}

// The file is written with mode 0600, and G_FILE_SET_CONTENTS_CONSISTENT with DURABLE replaces it
// whole, so a reader sees the old mark or the new one. Ahead items are written as "date address",
// the form readMark splits.
Result<void> writeMark(const std::filesystem::path& file, const Mark& mark) {
  const KeyFile keys(g_key_file_new());
  g_key_file_set_comment(keys.get(), nullptr, nullptr,
                         " pelgrind: the latest visit of the desktop's record of recent files\n"
                         " that is in the list (microseconds since 1970), the addresses taken at\n"
                         " that time, items dated ahead of the clock that were taken once, and\n"
                         " the documents of the list that came from the record",
                         nullptr);
  g_key_file_set_int64(keys.get(), group, untilKey, mark.until);
  setStringList(keys.get(), atUntilKey, {mark.atUntil.begin(), mark.atUntil.end()});
  std::vector<std::string> ahead;
  for (const auto& [date, address] : mark.ahead)
    ahead.push_back(std::to_string(date) + " " + address);
  setStringList(keys.get(), aheadKey, ahead);
  setStringList(keys.get(), takenKey, {mark.taken.begin(), mark.taken.end()});
  gsize length = 0;
  const Text text(g_key_file_to_data(keys.get(), &length, nullptr));
  GError* error = nullptr;
  if (!g_file_set_contents_full(file.c_str(), text.get(), static_cast<gssize>(length),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0600, &error)) {
    const ErrorHandle failed(error);
    return markError(ErrorKind::writeFailed, file, failed->message);
  }
  return {};
}

// The error from remove_all is not checked on its own: rename sets `error` again, so only the
// rename's outcome decides the result.
Result<std::filesystem::path> setMarkAside(const std::filesystem::path& file) {
  std::filesystem::path aside = file;
  aside += ".broken";
  std::error_code error;
  std::filesystem::remove_all(aside, error);  // an earlier one, of our own name
  std::filesystem::rename(file, aside, error);
  if (error) return markError(ErrorKind::writeFailed, file, error.message());
  return aside;
}

}  // namespace pelgrin::service
