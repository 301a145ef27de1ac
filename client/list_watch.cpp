// ListWatch over inotify.
#include <pelgrin/list_watch.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <pelgrin/names.h>

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

// Whatever can make the name in a directory stand for another file, or for none.
constexpr std::uint32_t changes =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;
// The watched directory itself went away or moved: the list's name may now mean anything.
constexpr std::uint32_t directoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

Error watchError(const fs::path& directory, int code) {
  return Error{ErrorKind::directoryUnusable, directory.string(), std::strerror(code)};
}

}  // namespace

Result<ListWatch> ListWatch::start(const fs::path& directory) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return watchError(directory, errno);
  ListWatch watch(fd);
  watch.listName_ = listFileName;
  watch.listDirectory_ = ::inotify_add_watch(fd, directory.c_str(), changes);
  if (watch.listDirectory_ < 0) return watchError(directory, errno);

  // A list file that is a symbolic link is written where the link points.
  const fs::path list = directory / listFileName;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(list, error))) {
    const fs::path target = fs::weakly_canonical(list, error);
    if (!error && target.has_parent_path()) {
      watch.targetName_ = target.filename();
      watch.targetDirectory_ = ::inotify_add_watch(fd, target.parent_path().c_str(), changes);
    }
  }
  return watch;
}

ListWatch::ListWatch(ListWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      listName_(std::move(other.listName_)),
      targetName_(std::move(other.targetName_)),
      listDirectory_(other.listDirectory_),
      targetDirectory_(other.targetDirectory_) {}

ListWatch& ListWatch::operator=(ListWatch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    listName_ = std::move(other.listName_);
    targetName_ = std::move(other.targetName_);
    listDirectory_ = other.listDirectory_;
    targetDirectory_ = other.targetDirectory_;
  }
  return *this;
}

ListWatch::~ListWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool ListWatch::listChanged() {
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return changed;  // EAGAIN: nothing more for now
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & (IN_Q_OVERFLOW | directoryGone)) != 0) {
        changed = true;
      } else if (event->len > 0) {
        const std::string_view name(event->name);
        changed = changed || (event->wd == listDirectory_ && name == listName_.native()) ||
                  (event->wd == targetDirectory_ && name == targetName_.native());
      }
    }
  }
}

}  // namespace pelgrin
