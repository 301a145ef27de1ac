// FileWatch over inotify.
#include <pelgrin/file_watch.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "client/descriptor.h"

namespace pelgrin {
namespace fs = std::filesystem;

namespace {

// Whatever can make a name in a directory stand for another file, or for none. IN_CLOSE_WRITE
// only where asked: a file replaced by a rename would wake a host a second time for one change
// when its writer closes the new file after the rename.
constexpr std::uint32_t nameChanges = IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
// The watched directory itself went away or moved: the names in it may now mean anything.
constexpr std::uint32_t selfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// A missing directory's ancestor: a directory made or moved in, or the ancestor itself gone.
constexpr std::uint32_t ancestorChanges = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// How many times in a row re-arming may find the directories moved again under it.
constexpr int maxArmRounds = 16;

Error watchError(const fs::path& directory, int code) {
  return Error{ErrorKind::directoryUnusable, directory.string(), std::strerror(code)};
}

}  // namespace

struct FileWatch::State {
  client::Descriptor inotify;
  fs::path directory;
  std::string fileName;
  std::uint32_t fileChanges = nameChanges;
  int folderWatch = -1;    // on the directory, while it exists
  int ancestorWatch = -1;  // on its nearest existing ancestor, while it is missing
  int targetWatch = -1;    // on the directory of the file a symbolic link file names
  std::string targetName;  // that file's name there
  fs::path target;         // that directory

  int add(const fs::path& path, std::uint32_t mask) const {
    return ::inotify_add_watch(inotify.get(), path.c_str(), mask | IN_ONLYDIR);
  }
  void remove(int& watch) const {
    // One directory has one watch, which the file and its link's target may share.
    const int shared = &watch == &targetWatch ? folderWatch : targetWatch;
    if (watch >= 0 && watch != shared) ::inotify_rm_watch(inotify.get(), watch);
    watch = -1;
  }

  // Watches the file's directory, or while it is missing its nearest existing ancestor; then
  // the target of a symbolic link file. Gives errno when not even an ancestor could be watched.
  int arm() {
    remove(folderWatch);
    remove(ancestorWatch);
    for (int round = 0; round < maxArmRounds; ++round) {
      folderWatch = add(directory, fileChanges | selfGone);
      if (folderWatch >= 0) break;
      if (errno != ENOENT && errno != ENOTDIR) return errno;
      fs::path ancestor = directory;
      int code = ENOENT;
      while (ancestorWatch < 0 && ancestor.has_relative_path() &&
             (code == ENOENT || code == ENOTDIR)) {
        ancestor = ancestor.parent_path();
        ancestorWatch = add(ancestor, ancestorChanges | selfGone);
        code = ancestorWatch < 0 ? errno : 0;
      }
      if (ancestorWatch < 0) return code;
      // The directory may have been made between the two looks: try it again.
      struct stat status {};
      if (::stat(directory.c_str(), &status) != 0) break;
      remove(ancestorWatch);
    }
    followTarget();
    return 0;
  }

  // When the file is a symbolic link, watches the directory of the file it names.
  void followTarget() {
    remove(targetWatch);
    targetName.clear();
    target.clear();
    if (folderWatch < 0) return;
    const fs::path file = directory / fileName;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(file, error))) return;
    const fs::path resolved = fs::weakly_canonical(file, error);
    if (error || !resolved.has_parent_path()) return;
    target = resolved.parent_path();
    targetName = resolved.filename();
    targetWatch = add(target, fileChanges | selfGone);
  }

  bool isFileLink() const {
    struct stat status {};
    return ::lstat((directory / fileName).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }
};

FileWatch::FileWatch(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
FileWatch::FileWatch(FileWatch&& other) noexcept = default;
FileWatch& FileWatch::operator=(FileWatch&& other) noexcept = default;
FileWatch::~FileWatch() = default;

Result<FileWatch> FileWatch::start(const fs::path& file, const FileWatchOptions& options) {
  const fs::path directory = file.parent_path();
  try {
    auto state = std::make_unique<State>();
    state->inotify = client::Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->inotify) return watchError(directory, errno);
    state->directory = directory;
    state->fileName = file.filename();
    if (options.writesInPlace) state->fileChanges |= IN_CLOSE_WRITE;
    if (const int code = state->arm()) return watchError(directory, code);
    return FileWatch(std::move(state));
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::outOfMemory, "", "out of memory"};
  }
}

int FileWatch::fileDescriptor() const noexcept {
  return state_ ? state_->inotify.get() : -1;
}

bool FileWatch::folderPresent() const noexcept {
  return state_ && state_->folderWatch >= 0;
}

bool FileWatch::fileChanged() {
  if (!state_) return false;
  State& state = *state_;
  bool changed = false;
  bool rearm = false;
  bool retarget = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(state.inotify.get(), buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;  // EAGAIN: nothing more for now
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string_view name(event->len > 0 ? event->name : "");
      const bool gone = (event->mask & selfGone) != 0;
      if ((event->mask & IN_Q_OVERFLOW) != 0) changed = rearm = true;
      // The ancestor of a missing directory: the directory, or one on the way to it, may be back.
      if (event->wd == state.ancestorWatch) rearm = true;
      if (event->wd == state.folderWatch) {
        if (gone) changed = rearm = true;
        if (name == state.fileName) {
          changed = true;
          // A symbolic link made or pointed elsewhere names another file to watch.
          retarget = retarget || state.targetWatch >= 0 || state.isFileLink();
        }
      }
      // The link's target may lie in the file's directory, whose watch then serves both.
      if (event->wd == state.targetWatch) {
        if (gone) changed = retarget = true;
        if (name == state.targetName) changed = true;
      }
      // Anything else is of a watch given up already.
    }
  }
  if (rearm) {
    const bool wasPresent = state.folderWatch >= 0;
    state.arm();  // a watch that cannot be had now is tried again at the next event
    changed = changed || wasPresent != (state.folderWatch >= 0);
  } else if (retarget) {
    state.followTarget();
  }
  return changed;
}

}  // namespace pelgrin
