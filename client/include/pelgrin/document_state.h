// DocumentState: whether the local file a document opens can be opened now, is gone for good, or
// lives on a file system that is away. One function decides, for a whole list at once, within a
// bound, whatever the file systems do; hosts show, open and forget by what it gives.
//
// Thread-safe: any thread may call documentStates, also several at once. It owns what it makes
// (at most one helper thread per network or FUSE file system, see below); nothing is handed out.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/export.h>
#include <pelgrin/values.h>

namespace pelgrin {

enum class DocumentState : std::uint8_t {
  present,       // the file is there, or the command names no local file (a web address)
  gone,          // the folder that should hold it is reachable and the file is not there
  notConnected,  // unavailable: the drive it lives on is not mounted
  notAnswering,  // unavailable: its file system did not answer within the bound
};

constexpr bool isUnavailable(DocumentState state) noexcept {
  return state == DocumentState::notConnected || state == DocumentState::notAnswering;
}

// "present", "gone" or "unavailable": the three states as scripts read them.
PELGRIN_HOST_API std::string_view stateName(DocumentState state) noexcept;
// Why an unavailable document cannot be opened, as people read it: "drive not connected" or
// "not answering"; empty for the others.
PELGRIN_HOST_API std::string_view unavailableReason(DocumentState state) noexcept;

// How long a look at a whole list may take.
inline constexpr std::chrono::milliseconds stateBound{200};

// The state of each command, in order. The rules, in the order they are tried:
// - A command that names no local file (neither a file:// URI of this host nor an absolute path)
//   is present: it is never looked at.
// - The mount table (/proc/self/mountinfo) is read first, and gives the file system each path
//   lies on, by its path alone. The document is notConnected when its path runs into a drive's
//   folder (/media/USER/NAME, /run/media/USER/NAME, /mnt/NAME) on which nothing is mounted (as
//   the desktop leaves it when a drive is unplugged), or into a mount point under which a
//   document was seen present by this process and on which nothing is mounted now.
// - A file on a local file system is looked at (stat) on the caller's thread: present when it
//   is there or cannot be looked at (a folder without search permission), gone when it or a
//   folder on its way is not there, notAnswering when the file system fails (EIO, ENOTCONN,
//   ESTALE and the like).
// - A file on a network or FUSE file system (or an automount) is never looked at on the caller's
//   thread: each such file system has one helper thread that looks, and the caller waits for
//   the answers until `bound` has passed since the call began; what is not answered by then is
//   notAnswering. While a helper has been stuck on its file system for longer than `bound`, a
//   look on it is answered notAnswering at once, so a stalled file system holds one thread, never
//   more, and delays only the first look at it. Without a mount table (no /proc), every file
//   is looked at so.
// Paths are taken as written: a symbolic link that leads from a local file system onto another
// is followed on the caller's thread. Throws std::bad_alloc when no memory is left.
PELGRIN_HOST_API std::vector<DocumentState> documentStates(
    std::span<const std::string> commands, std::chrono::milliseconds bound = stateBound);
// The same for the entries' commands.
PELGRIN_HOST_API std::vector<DocumentState> documentStates(
    std::span<const ListEntry> entries, std::chrono::milliseconds bound = stateBound);
// The state of one command.
PELGRIN_HOST_API DocumentState documentState(std::string_view command,
                                             std::chrono::milliseconds bound = stateBound);

}  // namespace pelgrin
