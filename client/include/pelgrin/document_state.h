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
//   lies on, by its path alone.
// - The path is walked a folder at a time on the caller's thread while it lies on local file
//   systems, each symbolic link followed where it leads (40 at most), so that a link is judged
//   by the file system it leads onto. Once the walk reaches a network or FUSE file system or an
//   automount, the rest is never looked at on the caller's thread: each such file system has
//   one helper thread that looks, and the caller waits for the answers until `bound` has passed
//   since the call began; what is not answered by then is notAnswering. While a helper has been
//   stuck on its file system for longer than `bound`, a look on it is answered notAnswering at
//   once, so a stalled file system holds one thread, never more, and delays only the first look
//   at it. 16 helper threads at most run in all: a file system that would need another waits
//   for one that is done, and its looks are notAnswering if none is done within the bound.
//   Without a mount table (no /proc), every file is looked at so.
// - A file that a look finds is present, wherever it lives; so is one that cannot be looked at
//   (a folder without search permission, a loop of links). A file system that fails (EIO,
//   ENOTCONN, ESTALE and the like) is notAnswering.
// - A file that is not there, or a folder on its way, is notConnected when the place its links
//   led to runs
//   - into a mount point under which a document was seen present by this process, on which
//     nothing is mounted now, or
//   - into a drive's folder (/media/USER/NAME, /run/media/USER/NAME, /mnt/NAME) on which
//     nothing is mounted, while that folder is missing or holds nothing (as the desktop leaves
//     it when a drive is unplugged); a plain folder there that holds files is no drive.
//   Otherwise it is gone.
// Throws std::bad_alloc when no memory is left.
PELGRIN_HOST_API std::vector<DocumentState> documentStates(
    std::span<const std::string> commands, std::chrono::milliseconds bound = stateBound);
// The same for the entries' commands.
PELGRIN_HOST_API std::vector<DocumentState> documentStates(
    std::span<const ListEntry> entries, std::chrono::milliseconds bound = stateBound);
// The state of one command.
PELGRIN_HOST_API DocumentState documentState(std::string_view command,
                                             std::chrono::milliseconds bound = stateBound);

}  // namespace pelgrin
