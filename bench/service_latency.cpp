// pelgrind's latencies, measured from outside as a desktop sees them: an application replaces
// recently-used.xbel by rename; how long until the service's write of the list lands (the
// list's rename, seen by inotify), and from there until a watching host (a RecentList with its
// change descriptor) has read the refreshed list; then the idle service's wake-ups over a
// while. Run under a session bus of its own: scripts/bench-service.sh.
//
// Usage: pelgrind_latency PELGRIND ROUNDS IDLE_SECONDS
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pelgrin/recent_list.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

void summarise(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double fraction) {
    return samples[std::min(
        samples.size() - 1,
        static_cast<std::size_t>(fraction * static_cast<double>(samples.size())))];
  };
  std::printf("%-46s median %7.2f ms  p90 %7.2f  p99 %7.2f  max %7.2f  (%zu rounds)\n", what,
              at(0.5), at(0.9), at(0.99), samples.back(), samples.size());
}

// Waits for readable `fd`, for at most ten seconds.
bool waitReadable(int fd) {
  pollfd readable{fd, POLLIN, 0};
  return ::poll(&readable, 1, 10000) == 1;
}

// Whether an event of the inotify descriptor named `name` was among those read now.
bool sawName(int inotify, const std::string& name) {
  alignas(inotify_event) char buffer[4096];
  bool seen = false;
  for (;;) {
    const ssize_t length = ::read(inotify, buffer, sizeof buffer);
    if (length <= 0) return seen;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len > 0 && name == event->name) seen = true;
    }
  }
}

// The service's voluntary and involuntary context switches, and CPU ticks, from /proc.
struct Activity {
  long switches = 0;
  long ticks = 0;
};
Activity activityOf(pid_t pid) {
  Activity activity;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      activity.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) activity.ticks += std::atol(field.c_str());
  }
  return activity;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pelgrind_latency PELGRIND ROUNDS IDLE_SECONDS\n");
    return 2;
  }
  const char* pelgrind = argv[1];
  const int rounds = std::atoi(argv[2]);
  const int idleSeconds = std::atoi(argv[3]);

  char pattern[] = "/tmp/pelgrind-latency-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  const fs::path list = work / "list";
  const fs::path documents = work / "documents";
  const fs::path record = work / "data" / "recently-used.xbel";
  fs::create_directories(list);
  fs::create_directories(documents);
  fs::create_directories(record.parent_path());

  const pid_t service = ::fork();
  if (service == 0) {
    ::execl(pelgrind, pelgrind, "--dir", list.c_str(), "--follow-file", record.c_str(), nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const int listEvents = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(listEvents, list.c_str(), IN_MOVED_TO);
  pelgrin::RecentList host = pelgrin::RecentList::open({.directory = list, .module = {}}).value();
  bool heard = false;
  host.onChange([&](const std::string&) { heard = true; }).value();
  const int hostDescriptor = host.changeDescriptor().value();

  GBookmarkFile* bookmarks = g_bookmark_file_new();
  std::vector<double> toList;
  std::vector<double> toHost;
  for (int round = 0; round < rounds; ++round) {
    const std::string name = "document-" + std::to_string(round) + ".txt";
    const fs::path file = documents / name;
    std::ofstream(file) << name;
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    GDateTime* when = g_date_time_new_from_unix_utc(1'790'000'000 + round);
    g_bookmark_file_set_mime_type(bookmarks, uri, "text/plain");
    g_bookmark_file_add_application(bookmarks, uri, "editor", "editor %u");
    g_bookmark_file_set_visited_date_time(bookmarks, uri, when);
    g_bookmark_file_set_modified_date_time(bookmarks, uri, when);
    g_date_time_unref(when);
    g_free(uri);
    gsize length = 0;
    gchar* text = g_bookmark_file_to_data(bookmarks, &length, nullptr);
    const fs::path incoming = record.parent_path() / ".recently-used.xbel.new";
    g_file_set_contents(incoming.c_str(), text, static_cast<gssize>(length), nullptr);
    g_free(text);

    const Clock::time_point replaced = Clock::now();
    ::rename(incoming.c_str(), record.c_str());
    bool landed = false;
    while (!landed && waitReadable(listEvents)) landed = sawName(listEvents, "pelgrn.ini");
    const Clock::time_point written = Clock::now();
    heard = false;
    bool shown = false;
    while (!shown && waitReadable(hostDescriptor)) {
      if (host.dispatchChanges().value() || heard) {
        const std::vector<pelgrin::ListEntry> entries = host.entries().value();
        shown = !entries.empty() && entries.front().title == name;
      }
    }
    const Clock::time_point refreshed = Clock::now();
    if (!landed || !shown) {
      std::fprintf(stderr, "round %d: the document did not arrive\n", round);
      break;
    }
    toList.push_back(milliseconds(written - replaced));
    toHost.push_back(milliseconds(refreshed - written));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_bookmark_file_free(bookmarks);
  if (!toList.empty()) {
    summarise("xbel replaced -> list renamed", toList);
    summarise("list renamed -> watching host refreshed", toHost);
  }

  const Activity before = activityOf(service);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const Activity after = activityOf(service);
  std::printf("idle for %d s: %ld context switches, %ld CPU ticks\n", idleSeconds,
              after.switches - before.switches, after.ticks - before.ticks);

  ::kill(service, SIGTERM);
  int status = 0;
  ::waitpid(service, &status, 0);
  fs::remove_all(work);
  return 0;
}
