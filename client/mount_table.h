// The mount table as /proc/self/mountinfo gives it: which file system each path lies on, judged
// by the path alone, so that nothing on a file system is touched to learn it. Plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelgrin::client {

inline constexpr const char* mountInfoPath = "/proc/self/mountinfo";

struct Mount {
  int id = -1;        // the mount's id, unique while it is mounted
  std::string point;  // where it is mounted, its escapes decoded
  std::string type;   // the file system type: "ext4", "nfs4", "fuse.bindfs", ...
};

// The mounts that `text`, in the form of /proc/self/mountinfo, lists; lines it cannot read are
// left out.
std::vector<Mount> parseMountInfo(std::string_view text);
// This process's mount table; empty when it cannot be read.
std::vector<Mount> readMountTable();

// The mount that `path` (absolute and lexically normal) lies on: the one with the deepest
// mount point on its way, the last listed when several share it; null when none does.
const Mount* mountOf(const std::vector<Mount>& mounts, std::string_view path);

// Whether a look on a file system of `type` may wait on something beyond this machine's disks:
// a network file system, a FUSE daemon, an automount.
bool mayStall(std::string_view type);

// The drive's folder that `path` runs into when nothing is mounted on it, as the desktop leaves
// it when a drive is unplugged: /media/USER/NAME, /run/media/USER/NAME or /mnt/NAME, with the
// path going on inside it, while the file system the path lies on holds /media, /run/media or
// /mnt (it is mounted above it). A disk mounted on /mnt itself holds no drives; nor does
// anything when the table is empty. Only the path is read: whether the folder is there or holds
// anything is the caller's to look at.
std::optional<std::string> unmountedDriveFolder(const std::vector<Mount>& mounts,
                                                std::string_view path);

// Whether `ancestor` is `path` or one of its folders (both absolute and lexically normal).
bool isOnWay(std::string_view ancestor, std::string_view path);

}  // namespace pelgrin::client
