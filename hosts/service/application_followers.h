// Follows the sandboxed applications' own records of recent files (<pelgrin/application_records.h>)
// beside the desktop's: those there at the start, those that appear while it runs (an
// application installed or first used later), and no longer those whose application's folder
// goes. Each record has a DesktopFollower of its own, with its own mark (in the folder
// pelgrind-applications beside the list), so the desktop's rules hold for each: future dates,
// equal times, bad input, and what the record forgets, the list forgets (a document taken from
// one record leaves the list only when it leaves that record). Items carry the application's id
// among their applications, so that private places name applications by id too; the document
// portal's paths are turned into the host's (document_portal.h), or left out.
//
// All the records are watched through one inotify instance, with at most two watches for each
// application (its folder, and its record's folder or the nearest of it that exists) and one
// for each kind's folder of applications (or the nearest of it that exists): nothing wakes when
// nothing changes. At most `applicationCap` applications are followed.
//
// On the list's thread: made and used there. Borrows the list, the log, the context and the
// portal, which must outlive it.
#pragma once

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <pelgrin/application_records.h>
#include <pelgrin/recent_list.h>

#include "hosts/service/desktop_follower.h"
#include "hosts/service/document_portal.h"
#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"
#include "hosts/service/recording_policy.h"
#include "hosts/service/service_log.h"

namespace pelgrin::service {

inline constexpr const char* applicationMarksFolder = "pelgrind-applications";
inline constexpr std::size_t applicationCap = 512;

class ApplicationFollowers {
 public:
  ApplicationFollowers(RecentList& list, std::filesystem::path markFolder, Log& log,
                       GMainContext* context, DocumentPortal* portal);
  ApplicationFollowers(const ApplicationFollowers&) = delete;
  ApplicationFollowers& operator=(const ApplicationFollowers&) = delete;
  ~ApplicationFollowers();

  // Each record's follower obeys `policy`, the application's id counted among each item's
  // applications. Set before following; the policy must outlive this.
  void obey(RecordingPolicy& policy) noexcept { policy_ = &policy; }
  // Starts or stops following (follow-sandboxed). Once on again, what was visited before is
  // never recorded: the records' gains while off stay out.
  void setFollowing(bool on);
  // Recording may have come on or gone off, as DesktopFollower::recordingChanged, for every
  // record.
  void recordingChanged();
  // As DesktopFollower::recordedOtherwise, for every record.
  void recordedOtherwise();
  // Mirrors again what failed before and waits for another try.
  void mirrorPending();
  // How many records are followed.
  std::size_t followed() const noexcept { return applications_.size(); }

 private:
  struct Application {
    ApplicationRecord record;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> watched;
    std::unique_ptr<Log> log;  // its own, so that each record's problems are logged once each
    std::unique_ptr<DesktopFollower> follower;
  };
  using Key = std::pair<SandboxKind, std::string>;

  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  static gboolean onSettled(gpointer self);
  void start();
  void stop();
  void scanLayout(const SandboxLayout& layout);
  void arm(Application& application);
  void follow(Application& application);
  void drop(const Key& key);
  bool addWatch(const std::filesystem::path& folder, std::uint32_t mask);
  void removeWatch(const std::filesystem::path& folder);
  void takeEvents();
  void onFolderEvent(const std::filesystem::path& folder, const std::string& name,
                     std::uint32_t mask);

  RecentList& list_;
  std::filesystem::path markFolder_;
  Log& log_;
  GMainContext* context_;
  DocumentPortal* portal_;
  RecordingPolicy* policy_ = nullptr;
  bool following_ = false;
  bool everOff_ = false;             // set off while running, or found off at the start
  std::int64_t followingSince_ = 0;  // microseconds: visits before it are not recorded
  int fd_ = -1;
  Source events_;
  RetryTimer retry_;
  std::vector<SandboxLayout> layouts_;
  std::map<SandboxKind, std::filesystem::path> layoutWatch_;  // the folder watched for each
  std::map<Key, Application> applications_;
  std::vector<Key>* starting_ = nullptr;  // while starting: the applications found, to follow
  // Records seen deleted, mirrored once their applications' folders had a moment to go too: an
  // application removed with its data deletes its record first, which is no clear.
  std::set<Key> settling_;
  Source settle_;
  std::map<std::filesystem::path, int> watchOf_;
  std::map<int, std::vector<std::filesystem::path>> foldersOf_;
};

}  // namespace pelgrin::service
