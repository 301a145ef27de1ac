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
#include <unordered_map>
#include <utility>

#include "client/document_looks.h"
#include "client/file_uri.h"
#include "client/mount_table.h"

namespace pelgrin {
namespace {

using Clock = std::chrono::steady_clock;

// The most helper threads the process keeps, whatever number of file systems stall.
constexpr std::size_t helperCap = 16;

// The local path a command names, lexically normal; nothing for any other command.
std::optional<std::string> localPath(std::string_view command) {
  std::optional<std::string> path = client::localFilePath(command);
  if (!path && command.starts_with('/')) path = std::string(command);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  std::string normal = std::filesystem::path(*path).lexically_normal().native();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

// What a look at a file found: 0 when it is there, else the errno of its stat; and whether it is
// a regular file.
struct Look {
  int error = 0;
  bool regular = false;
};

Look lookAt(const std::string& path) noexcept {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {errno, false};
  return {0, S_ISREG(status.st_mode)};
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
  std::vector<Look> looks;           // written by the helper, read once `done`
  bool done = false;
  bool abandoned = false;  // the caller's bound passed: not worth looking any more
};

// The helper of one file system, while it has work: it takes jobs in turn.
struct Helper {
  std::deque<std::shared_ptr<LookJob>> queue;
  bool running = false;  // a thread serves it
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
  std::map<MountKey, Helper> byMount;  // a helper is here while it has work or a thread
  std::size_t threads = 0;             // helperCap at most
  std::deque<MountKey> waiting;        // file systems with work and no thread, oldest first
};

std::shared_ptr<Helpers> helpers() {
  static const std::shared_ptr<Helpers> all = std::make_shared<Helpers>();
  return all;
}

// A helper thread: serves its file system until it has no work, then the oldest file system
// waiting for a thread, if any.
void runHelper(const std::shared_ptr<Helpers>& all, MountKey key) noexcept {
  std::unique_lock lock(all->mutex);
  for (;;) {
    Helper& helper = all->byMount.at(key);
    while (!helper.queue.empty()) {
      const std::shared_ptr<LookJob> job = std::move(helper.queue.front());
      helper.queue.pop_front();
      if (job->abandoned) continue;
      helper.looking = true;
      helper.lookingSince = Clock::now();
      lock.unlock();
      for (std::size_t i = 0; i < job->paths.size(); ++i) job->looks[i] = lookAt(job->paths[i]);
      lock.lock();
      helper.looking = false;
      job->done = true;
      all->answered.notify_all();
    }
    all->byMount.erase(key);
    std::optional<MountKey> next;
    while (!next && !all->waiting.empty()) {
      const auto found = all->byMount.find(all->waiting.front());
      all->waiting.pop_front();
      if (found != all->byMount.end() && !found->second.running) next = found->first;
    }
    if (!next) break;
    key = std::move(*next);
    all->byMount.at(key).running = true;
  }
  --all->threads;
}

// Hands each job to its file system's helper, starting a thread for it where none serves it and
// fewer than helperCap run (else it waits for one that is done), and waits for the answers until
// `deadline`. What a stuck helper, a missing thread or a passed deadline leaves unanswered stays
// unanswered (nullopt).
void askHelpers(std::map<MountKey, std::shared_ptr<LookJob>>& jobs, Clock::time_point deadline,
                std::chrono::milliseconds bound, std::vector<std::optional<Look>>& looks) {
  const std::shared_ptr<Helpers> all = helpers();
  std::unique_lock lock(all->mutex);
  std::vector<std::shared_ptr<LookJob>> asked;
  for (auto& [key, job] : jobs) {
    Helper& helper = all->byMount[key];
    if (helper.looking && Clock::now() - helper.lookingSince > bound) continue;  // stuck
    helper.queue.push_back(job);
    asked.push_back(job);
    if (helper.running) continue;
    if (all->threads >= helperCap) {
      if (std::ranges::find(all->waiting, key) == all->waiting.end()) all->waiting.push_back(key);
      continue;
    }
    try {
      std::thread(runHelper, all, key).detach();
      helper.running = true;
      ++all->threads;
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
    if (!job->done) continue;
    for (std::size_t i = 0; i < job->paths.size(); ++i) looks[job->indices[i]] = job->looks[i];
  }
}

// What lstat found at one path on the way of a document.
struct Step {
  int error = 0;
  bool link = false;
  bool regular = false;
  std::string target;  // where a link points
};

// The steps of one call, so that the documents of one folder cost one look at each folder.
class Steps {
 public:
  const Step& at(const std::string& path) {
    const auto [found, added] = steps_.try_emplace(path);
    if (!added) return found->second;
    Step& step = found->second;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      step.error = errno;
    } else if (S_ISLNK(status.st_mode)) {
      std::error_code error;
      step.target = std::filesystem::read_symlink(path, error).native();
      step.link = !error;
      if (error) step.error = error.value();
    } else {
      step.regular = S_ISREG(status.st_mode);
    }
    return step;
  }

 private:
  std::unordered_map<std::string, Step> steps_;
};

// Where a document's path leads once its links are followed, as far as it may be followed on
// the caller's thread: over local file systems only. `handOff` when the rest lies on a file
// system that may stall (or no mount table tells which); else `look` is what was found.
struct Resolved {
  std::string path;
  bool handOff = false;
  Look look;
};

constexpr int mostLinks = 40;  // as the kernel follows

Resolved resolve(const std::string& path, const std::vector<client::Mount>& mounts, Steps& steps) {
  if (mounts.empty()) return {path, true, {}};
  std::vector<std::string> rest;  // the parts still to walk, the next one last
  const auto pushParts = [&](std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('/', at), text.size());
      if (end > at) parts.emplace_back(text.substr(at, end - at));
      at = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  const auto joined = [&](std::string walked) {
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) walked += "/" + *part;
    return walked;
  };
  pushParts(path);
  std::string walked;  // "" is the root
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.back());
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      walked.resize(walked.rfind('/') == std::string::npos ? 0 : walked.rfind('/'));
      continue;
    }
    const std::string next = walked + "/" + part;
    const client::Mount* mount = client::mountOf(mounts, next);
    if (mount == nullptr || client::mayStall(mount->type)) return {joined(next), true, {}};
    const Step& step = steps.at(next);
    if (step.error != 0) return {joined(next), false, {step.error, false}};
    if (step.link) {
      if (++links > mostLinks) return {joined(next), false, {ELOOP, false}};
      if (step.target.starts_with('/')) walked.clear();
      pushParts(step.target);
      continue;
    }
    walked = next;
    if (rest.empty()) return {walked, false, {0, step.regular}};
  }
  return {walked.empty() ? "/" : walked, false, {0, false}};
}

// Whether a drive's folder is missing or holds nothing, as a drive that is away leaves it. A
// folder that cannot be read, or lies where a look may stall, is taken for one: a document is
// never called gone on a guess.
bool missingOrEmpty(const std::string& folder, const std::vector<client::Mount>& mounts) {
  const client::Mount* mount = client::mountOf(mounts, folder);
  if (mount == nullptr || client::mayStall(mount->type)) return true;
  std::error_code error;
  const std::filesystem::directory_iterator entries(folder, error);
  return error || entries == std::filesystem::directory_iterator{};
}

// The one rule that tells a file no look found from a file whose drive is away (see
// documentStates). `path` is where its links led.
DocumentState goneOrAway(const std::string& path, const std::vector<client::Mount>& mounts) {
  const client::Mount* mount = client::mountOf(mounts, path);
  if (seenMounts().unmountedOnWay(path, mount)) return DocumentState::notConnected;
  const std::optional<std::string> drive = client::unmountedDriveFolder(mounts, path);
  if (drive && missingOrEmpty(*drive, mounts)) return DocumentState::notConnected;
  return DocumentState::gone;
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

namespace client {

std::vector<DocumentLook> lookAtDocuments(std::span<const std::string> commands,
                                          Clock::time_point deadline,
                                          std::chrono::milliseconds bound) {
  std::vector<DocumentLook> results(commands.size(), {DocumentState::present, false});
  std::vector<Mount> mounts;
  bool mountsRead = false;
  Steps steps;
  std::vector<std::optional<Look>> looks(commands.size());
  std::vector<std::string> resolved(commands.size());
  std::vector<bool> local(commands.size(), false);
  std::map<MountKey, std::shared_ptr<LookJob>> jobs;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::optional<std::string> path = localPath(commands[i]);
    if (!path) continue;
    if (!mountsRead) {
      mounts = readMountTable();
      mountsRead = true;
    }
    local[i] = true;
    Resolved found = resolve(*path, mounts, steps);
    resolved[i] = std::move(found.path);
    if (!found.handOff) {
      looks[i] = found.look;
      continue;
    }
    // Without a mount table, any file system may be one that stalls.
    const Mount* mount = mountOf(mounts, resolved[i]);
    std::shared_ptr<LookJob>& job =
        jobs[mount == nullptr ? MountKey(-1, "") : MountKey(mount->id, mount->point)];
    if (!job) job = std::make_shared<LookJob>();
    job->paths.push_back(resolved[i]);
    job->indices.push_back(i);
    job->looks.emplace_back();
  }
  if (!jobs.empty()) askHelpers(jobs, deadline, bound, looks);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!local[i]) continue;
    if (!looks[i]) {
      results[i].state = DocumentState::notAnswering;
      continue;
    }
    results[i] = {stateOfLook(looks[i]->error), looks[i]->error == 0 && looks[i]->regular};
    if (results[i].state == DocumentState::gone) {
      results[i].state = goneOrAway(resolved[i], mounts);
    } else if (results[i].state == DocumentState::present && looks[i]->error == 0) {
      seenMounts().note(mountOf(mounts, resolved[i]));
    }
  }
  return results;
}

}  // namespace client

std::vector<DocumentState> documentStates(std::span<const std::string> commands,
                                          std::chrono::milliseconds bound) {
  const std::vector<client::DocumentLook> looks =
      client::lookAtDocuments(commands, Clock::now() + bound, bound);
  std::vector<DocumentState> states;
  states.reserve(looks.size());
  for (const client::DocumentLook& look : looks) states.push_back(look.state);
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
