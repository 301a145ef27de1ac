// The mark of how far pelgrind has mirrored the desktop's record of recent files, kept in a file
// of its own beside the list (pelgrind.state), so that a restart neither loses nor repeats an
// item. It is written only after the list was, and durably (a temporary file, synced, renamed
// over the old one, the folder synced): a crash between the two repeats what the list holds
// already, which changes nothing.
//
// Time from the record is data, not truth: a clock that was wrong, or a record synced from
// another machine, may date an item years ahead. So the mark never passes the time at which it
// was made; an item dated after that is taken once and remembered by its date and address; and
// items that share the mark's time are told apart by their addresses, so that none is lost to a
// writer that keeps whole seconds.
//
// The same file remembers which of the list's documents came from the record (their addresses),
// so that what leaves the record can leave the list too, and nothing recorded any other way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <pelgrin/desktop_recent.h>
#include <pelgrin/error.h>

namespace pelgrin::service {

inline constexpr const char* markFileName = "pelgrind.state";

struct Mark {
  std::int64_t until = 0;         // the latest visit taken, microseconds since the epoch
  std::set<std::string> atUntil;  // the addresses taken at exactly that time
  // Items dated after the moment they were taken (date, address), until the mark passes them.
  std::set<std::pair<std::int64_t, std::string>> ahead;
  // The addresses (commands) of the documents in the list that were taken from the record.
  std::set<std::string> taken;

  friend bool operator==(const Mark&, const Mark&) = default;
};

// Which items of one read of the record are new beyond a mark (none before the first mirror,
// when every item is), and what the mark becomes once they are taken. `now` is the time of the
// read, which bounds the mark.
class MarkScan {
 public:
  MarkScan(std::optional<Mark> mark, std::int64_t now);

  // Whether `item` is new; notes what the new mark must cover. Shown every item of one read.
  bool isNew(const DesktopRecentItem& item);
  // The mark once every new item was taken (those beyond the nine newest count as taken: they
  // would only push each other out); none while there was none and nothing was new.
  std::optional<Mark> advanced() const;

 private:
  std::optional<Mark> mark_;
  std::int64_t now_;
  std::optional<std::int64_t> newest_;  // the latest new visit not ahead of now
  std::set<std::string> atNewest_;
  std::set<std::pair<std::int64_t, std::string>> aheadSeen_;
};

// A mark read back from its file: none is there, one is, or the file is garbage (not a regular
// file, too large, not a mark) and should be set aside. A file that cannot be read at all
// (permissions, I/O) is an error: starting over would record again what a person forgot.
struct StoredMark {
  enum class State { missing, present, garbage } state = State::missing;
  Mark mark;           // when present, its time no later than `now`
  std::string reason;  // when garbage, why
};

// Reads the mark without blocking (a named pipe or a device at its path is garbage, not a wait).
// A mark dated after `now` is taken as made now.
Result<StoredMark> readMark(const std::filesystem::path& file, std::int64_t now);
Result<void> writeMark(const std::filesystem::path& file, const Mark& mark);
// Moves a garbage mark file out of the way (to the same name ending in ".broken") and gives
// where it went.
Result<std::filesystem::path> setMarkAside(const std::filesystem::path& file);

}  // namespace pelgrin::service
