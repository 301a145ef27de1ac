// Reading /proc/self/mountinfo.
#include "client/mount_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "client/descriptor.h"

namespace pelgrin::client {
namespace {

// The next space-separated field of `line`, taken off its front.
std::string_view nextField(std::string_view& line) {
  // With no space left, the whole rest is the field and `line` becomes empty: "7 1 x" gives "7"
  // and leaves "1 x".
  const std::size_t end = line.find(' ');
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
  return field;
}

// A mount point as the kernel writes it: space, tab, newline and backslash as \ooo.
std::string decodedPoint(std::string_view field) {
  std::string point;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // Only a backslash followed by three octal digits is decoded: "/mnt/a\040b" becomes "/mnt/a
    // b". Any other backslash is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      point += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                 (field[i + 3] - '0'));
      i += 3;
    } else {
      point += field[i];
    }
  }
  return point;
}

// One line: "ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS".
bool parseLine(std::string_view line, Mount& mount) {
  const std::string_view id = nextField(line);
  // An id that is not a number, or that overflows int, makes from_chars fail, and the line is
  // dropped.
  if (std::from_chars(id.data(), id.data() + id.size(), mount.id).ec != std::errc{}) return false;
  nextField(line);  // parent
  nextField(line);  // device
  nextField(line);  // root within the file system
  const std::string_view point = nextField(line);
  // A mount point is absolute, so a fifth field that is missing or does not start with '/' means
  // the line cannot be read.
  if (!point.starts_with('/')) return false;
  mount.point = decodedPoint(point);
  // The optional fields vary in number, so the type is found after the " - " separator, not by its
  // position.
  const std::size_t separator = line.find(" - ");
  if (separator == std::string_view::npos) return false;
  line.remove_prefix(separator + 3);
  mount.type = std::string(nextField(line));
  return !mount.type.empty();
}

}  // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  while (!text.empty()) {
    // A last line without a newline is still parsed. An empty line has no id and is dropped.
    const std::size_t end = text.find('\n');
    Mount mount;
    if (parseLine(text.substr(0, end), mount)) mounts.push_back(std::move(mount));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return mounts;
}

std::vector<Mount> readMountTable() {
  // A file of the proc file system: no size to go by, read until its end.
  const Descriptor fd(::open(mountInfoPath, O_RDONLY | O_CLOEXEC));
  // A table that cannot be opened gives an empty list, not an error.
  if (!fd) return {};
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    // An interrupted read is retried. Any other read error discards what was read so far.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return parseMountInfo(text);
}

bool isOnWay(std::string_view ancestor, std::string_view path) {
  // "/" lies on the way of every absolute path. Otherwise the match must end at a folder boundary:
  // "/mnt" lies on the way of "/mnt/x" but not of "/mntx".
  if (ancestor == "/") return path.starts_with('/');
  return path.starts_with(ancestor) &&
         (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

const Mount* mountOf(const std::vector<Mount>& mounts, std::string_view path) {
  const Mount* deepest = nullptr;
  for (const Mount& mount : mounts) {
    if (isOnWay(mount.point, path) &&
        (deepest == nullptr || mount.point.size() >= deepest->point.size())) {
      deepest = &mount;
    }
  }
  return deepest;
}

std::optional<std::string> unmountedDriveFolder(const std::vector<Mount>& mounts,
                                                std::string_view path) {
  struct DriveRoot {
    std::string_view root;
    std::size_t depth;  // the folders from / to a drive's folder
  };
  // Depth is the number of folders in the drive's folder: "/media/u/usb" has three.
  static constexpr std::array<DriveRoot, 3> driveRoots{
      {{"/media", 3}, {"/run/media", 4}, {"/mnt", 2}}};
  for (const DriveRoot& drives : driveRoots) {
    if (!isOnWay(drives.root, path)) continue;
    // The drive's folder is the path's first `depth` folders; the document lies inside it.
    std::size_t end = 0;
    // For "/media/u/usb/a.txt" and depth 3, the slashes are found at 6, 8 and 12, so `end` is 12
    // and the folder is "/media/u/usb".
    for (std::size_t folders = 0; folders < drives.depth && end != std::string_view::npos;
         ++folders) {
      end = path.find('/', end + 1);
    }
    // Too few folders, or nothing after the drive's folder, means the path is not inside a drive's
    // folder.
    if (end == std::string_view::npos || end + 1 >= path.size()) return std::nullopt;
    const Mount* mount = mountOf(mounts, path);
    // The path's mount must be shallower than the root and hold it. A mount at the root or deeper
    // means something is mounted there, and an empty table gives null.
    if (mount == nullptr || mount->point.size() >= drives.root.size() ||
        !isOnWay(mount->point, drives.root)) {
      return std::nullopt;
    }
    return std::string(path.substr(0, end));
  }
  return std::nullopt;
}

bool mayStall(std::string_view type) {
  static constexpr std::array<std::string_view, 17> stalling{
      "9p",     "afs",   "autofs", "ceph", "cifs",  "coda", "davfs", "gfs2",    "glusterfs",
      "lustre", "ncpfs", "nfs",    "nfs4", "ocfs2", "smb3", "smbfs", "virtiofs"};
  // Every FUSE subtype counts, such as "fuse.sshfs". Other types must match a listed name exactly.
  if (type == "fuse" || type == "fuseblk" || type.starts_with("fuse.")) return true;
  return std::ranges::find(stalling, type) != stalling.end();
}

}  // namespace pelgrin::client
