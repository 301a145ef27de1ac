// Learning documents' states within a bound: the mount table first, local files on the caller's
// thread, files on file systems that may stall through one helper thread per file system.
#include <pelgrin/document_state.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "client/file_uri.h"
#include "client/mount_table.h"

namespace pelgrin {
namespace {

using Clock = std::chrono::steady_clock;

// The local path a command names, lexically normal; nothing for any other command.
std::optional<std::string> localPath(std::string_view command) {
  std::optional<std::string> path = client::localFilePath(command);
  if (!path && command.starts_with('/')) path = std::string(command);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  std::string normal = std::filesystem::path(*path).lexically_normal().native();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

// 0 when the file is there, else the errno of its stat.
int lookAt(const std::string& path) noexcept {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
}

DocumentState stateOfLook(int error) noexcept {
  switch (error) {
    case 0:
      return DocumentState::present;
    case ENOENT:
    case ENOTDIR:
      return DocumentState::gone;
    case EIO:
    case ENOTCONN:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ECONNRESET:
    case ENODEV:
    case ENXIO:
      return DocumentState::notAnswering;
    default:
      return DocumentState::present;  // cannot be looked at, so not known to be gone
  }
}

// The mount points (other than /) under which this process saw a document present: when
// nothing is mounted there any more, their documents are on a drive that is away.
class SeenMounts {
 public:
  void note(const client::Mount* mount) {
    if (mount == nullptr || mount->point == "/") return;
    const std::lock_guard lock(mutex_);
    if (std::ranges::find(points_, mount->point) == points_.end()) points_.push_back(mount->point);
  }

  // Whether a mount point seen lies on the path's way beyond the mount it lies on now.
  bool unmountedOnWay(const std::string& path, const client::Mount* mount) {
    const std::size_t depth = mount == nullptr ? 0 : mount->point.size();
    const std::lock_guard lock(mutex_);
    return std::ranges::any_of(points_, [&](const std::string& point) {
      return point.size() > depth && client::isOnWay(point, path);
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> points_;
};

SeenMounts& seenMounts() {
  static SeenMounts seen;
  return seen;
}

// The paths one call asks one file system's helper to look at, and its answers.
struct LookJob {
  std::vector<std::string> paths;
  std::vector<std::size_t> indices;  // of the paths' commands
  std::vector<int> errors;           // written by the helper, read once `done`
  bool done = false;
  bool abandoned = false;  // the caller's bound passed: not worth looking any more
};

// The helper of one file system, while it has work: it takes jobs in turn.
struct Helper {
  std::deque<std::shared_ptr<LookJob>> queue;
  bool looking = false;
  Clock::time_point lookingSince{};
};

// A mount by its id and point, since an id is given again once its mount is gone.
using MountKey = std::pair<int, std::string>;

// Every helper of the process. Shared with the helpers' threads, which outlive any call and
// may outlive the process's static objects while they wait on a stalled file system.
struct Helpers {
  std::mutex mutex;
  std::condition_variable answered;
  std::map<MountKey, Helper> byMount;  // a helper is here while its thread runs
};

std::shared_ptr<Helpers> helpers() {
  static const std::shared_ptr<Helpers> all = std::make_shared<Helpers>();
  return all;
}

void runHelper(const std::shared_ptr<Helpers>& all, const MountKey& key) noexcept {
  std::unique_lock lock(all->mutex);
  Helper& helper = all->byMount.at(key);
  while (!helper.queue.empty()) {
    const std::shared_ptr<LookJob> job = std::move(helper.queue.front());
    helper.queue.pop_front();
    if (job->abandoned) continue;
    helper.looking = true;
    helper.lookingSince = Clock::now();
    lock.unlock();
    for (std::size_t i = 0; i < job->paths.size(); ++i) job->errors[i] = lookAt(job->paths[i]);
    lock.lock();
    helper.looking = false;
    job->done = true;
    all->answered.notify_all();
  }
  all->byMount.erase(key);
}

// Hands each job to its file system's helper, starting one where none runs, and waits for the
// answers until `deadline`. What a stuck helper or a passed deadline leaves unanswered is
// notAnswering.
void askHelpers(std::map<MountKey, std::shared_ptr<LookJob>>& jobs, Clock::time_point deadline,
                std::chrono::milliseconds bound, std::vector<DocumentState>& states) {
  const std::shared_ptr<Helpers> all = helpers();
  std::unique_lock lock(all->mutex);
  std::vector<std::shared_ptr<LookJob>> asked;
  for (auto& [key, job] : jobs) {
    Helper& helper = all->byMount[key];
    if (helper.looking && Clock::now() - helper.lookingSince > bound) continue;  // stuck
    helper.queue.push_back(job);
    asked.push_back(job);
    if (helper.queue.size() > 1 || helper.looking) continue;  // its thread runs
    try {
      std::thread(runHelper, all, key).detach();
    } catch (const std::system_error&) {
      all->byMount.erase(key);  // no thread to be had: unanswered
      asked.pop_back();
    }
  }
  all->answered.wait_until(lock, deadline, [&] {
    return std::ranges::all_of(asked, [](const auto& job) { return job->done; });
  });
  for (auto& [key, job] : jobs) {
    if (!job->done) job->abandoned = true;
    for (std::size_t i = 0; i < job->paths.size(); ++i) {
      states[job->indices[i]] =
          job->done ? stateOfLook(job->errors[i]) : DocumentState::notAnswering;
    }
  }
}

}  // namespace

std::string_view stateName(DocumentState state) noexcept {
  switch (state) {
    case DocumentState::present:
      return "present";
    case DocumentState::gone:
      return "gone";
    case DocumentState::notConnected:
    case DocumentState::notAnswering:
      break;
  }
  return "unavailable";
}

std::string_view unavailableReason(DocumentState state) noexcept {
  switch (state) {
    case DocumentState::notConnected:
      return "drive not connected";
    case DocumentState::notAnswering:
      return "not answering";
    case DocumentState::present:
    case DocumentState::gone:
      break;
  }
  return {};
}

std::vector<DocumentState> documentStates(std::span<const std::string> commands,
                                          std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  std::vector<DocumentState> states(commands.size(), DocumentState::present);
  std::vector<client::Mount> mounts;
  bool mountsRead = false;
  std::map<MountKey, std::shared_ptr<LookJob>> jobs;
  std::vector<const client::Mount*> lookedOn(commands.size(), nullptr);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::optional<std::string> path = localPath(commands[i]);
    if (!path) continue;
    if (!mountsRead) {
      mounts = client::readMountTable();
      mountsRead = true;
    }
    const client::Mount* mount = client::mountOf(mounts, *path);
    lookedOn[i] = mount;
    if (client::onAbsentDrive(mounts, *path) || seenMounts().unmountedOnWay(*path, mount)) {
      states[i] = DocumentState::notConnected;
    } else if (mount == nullptr || client::mayStall(mount->type)) {
      // Without a mount table, any file system may be one that stalls.
      std::shared_ptr<LookJob>& job =
          jobs[mount == nullptr ? MountKey(-1, "") : MountKey(mount->id, mount->point)];
      if (!job) job = std::make_shared<LookJob>();
      job->paths.push_back(*path);
      job->indices.push_back(i);
      job->errors.push_back(0);
    } else {
      states[i] = stateOfLook(lookAt(*path));
    }
  }
  if (!jobs.empty()) askHelpers(jobs, deadline, bound, states);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (states[i] == DocumentState::present) seenMounts().note(lookedOn[i]);
  }
  return states;
}

std::vector<DocumentState> documentStates(std::span<const ListEntry> entries,
                                          std::chrono::milliseconds bound) {
  std::vector<std::string> commands;
  commands.reserve(entries.size());
  for (const ListEntry& entry : entries) commands.push_back(entry.command);
  return documentStates(commands, bound);
}

DocumentState documentState(std::string_view command, std::chrono::milliseconds bound) {
  const std::string commands[] = {std::string(command)};
  return documentStates(commands, bound).front();
}

}  // namespace pelgrin
