// pelgrind's latencies, measured from outside as a desktop sees them: an application replaces
// recently-used.xbel (a thousand items, the size a desktop keeps) by rename; how long until the
// service's write of the list lands (the list's rename, seen by inotify), and from there until a
// watching host (a RecentList with its change descriptor) has read the refreshed list. Then the
// round trips of the desktop's search (GetInitialResultSet, Match) with a full list; the
// round trip of List while another process holds the list's lock with writes waiting, and while
// a 200 MB record is read, with the service's resident memory around that read; then the idle
// service's wake-ups over a while. Run under a session bus of its own: scripts/bench-service.sh.
//
// Usage: pelgrind_latency PELGRIND ROUNDS IDLE_SECONDS
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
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
  // Every thread's: the list's thread sleeps as the bus's does.
  std::error_code error;
  for (const fs::directory_entry& task :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        activity.switches += std::atol(line.substr(line.find(':') + 1).c_str());
      }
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

// The service's resident memory now and at its peak, in MiB, from /proc.
struct Memory {
  double resident = 0;
  double peak = 0;
};
Memory memoryOf(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const double mebibytes = std::atof(line.substr(line.find(':') + 1).c_str()) / 1024;
    if (line.starts_with("VmRSS:")) memory.resident = mebibytes;
    if (line.starts_with("VmHWM:")) memory.peak = mebibytes;
  }
  return memory;
}

constexpr const char* busName = "org.pelgrin.RecentDocuments";
constexpr const char* objectPath = "/org/pelgrin/RecentDocuments";
constexpr const char* interfaceName = "org.pelgrin.RecentDocuments1";

// One List call's round trip, in milliseconds; negative when it failed.
double listRoundTrip(GDBusConnection* bus) {
  const Clock::time_point start = Clock::now();
  GVariant* reply =
      g_dbus_connection_call_sync(bus, busName, objectPath, interfaceName, "List", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  if (reply == nullptr) return -1;
  g_variant_unref(reply);
  return milliseconds(Clock::now() - start);
}

// List's round trips, every few milliseconds, while `busy` holds.
template <class Busy>
std::vector<double> listWhile(GDBusConnection* bus, Busy busy) {
  std::vector<double> samples;
  while (busy()) {
    if (const double took = listRoundTrip(bus); took >= 0) samples.push_back(took);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return samples;
}

// Adds a visit of `file` (made when missing) at `second` to the bookmark file, as an editor does.
void addVisit(GBookmarkFile* bookmarks, const fs::path& file, std::int64_t second) {
  if (!fs::exists(file)) std::ofstream(file) << file.filename().string();
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  GDateTime* when = g_date_time_new_from_unix_utc(second);
  g_bookmark_file_set_mime_type(bookmarks, uri, "text/plain");
  g_bookmark_file_add_application(bookmarks, uri, "editor", "editor %u");
  g_bookmark_file_set_visited_date_time(bookmarks, uri, when);
  g_bookmark_file_set_modified_date_time(bookmarks, uri, when);
  g_date_time_unref(when);
  g_free(uri);
}

// A record of about `megabytes` MiB of old items, written as text: far quicker than a bookmark
// file for this size.
void writeHugeRecord(const fs::path& file, int megabytes) {
  std::ofstream out(file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
  const std::string padding(240, 'p');
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  for (std::size_t written = 0, item = 0; written < target; ++item) {
    std::string entry = "  <bookmark href=\"file:///nowhere/item-" + std::to_string(item) +
                        ".txt\" added=\"2020-01-01T00:00:00Z\" modified=\"2020-01-01T00:00:00Z\" "
                        "visited=\"2020-01-01T00:00:00Z\"><title>item " +
                        std::to_string(item) + "</title><desc>" + padding + "</desc></bookmark>\n";
    out << entry;
    written += entry.size();
  }
  out << "</xbel>\n";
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
  // The documents are in a temporary folder, which is a private place by default.
  const fs::path config = work / "config";
  fs::create_directories(config / "pelgrin");
  std::ofstream(config / "pelgrin" / "pelgrin.conf") << "[Privacy]\nexclude-defaults=false\n";

  const pid_t service = ::fork();
  if (service == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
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
  // A thousand older items, as a desktop keeps them.
  for (int item = 0; item < 1000; ++item) {
    addVisit(bookmarks, documents / ("old-" + std::to_string(item) + ".txt"),
             1'790'000'000 - 1000 - item);
  }
  std::vector<double> toList;
  std::vector<double> toHost;
  for (int round = 0; round < rounds; ++round) {
    const std::string name = "document-" + std::to_string(round) + ".txt";
    addVisit(bookmarks, documents / name, 1'790'000'000 + round);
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

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  {
    // The desktop's search with a full list of nine long titles in several scripts, each folded
    // by the library on every search; terms that every one of them matches.
    for (int entry = 0; entry < 9; ++entry) {
      std::string title;
      while (title.size() < 600) {
        title += "Ἀριστοτέλης Ștefan Tiếng Việt ҐАНОК Straße İstanbul ";
      }
      title += "document " + std::to_string(entry) + ".txt";
      const std::string command = "/tmp/long-title-" + std::to_string(entry) + ".txt";
      GVariant* recorded =
          g_dbus_connection_call_sync(bus, busName, objectPath, interfaceName, "Record",
                                      g_variant_new("(ss)", title.c_str(), command.c_str()),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (recorded != nullptr) g_variant_unref(recorded);
    }
    const auto roundTrips = [&](const char* interface, const char* method, auto parameters) {
      std::vector<double> samples;
      for (int round = 0; round < rounds; ++round) {
        const Clock::time_point asked = Clock::now();
        GVariant* reply =
            g_dbus_connection_call_sync(bus, busName, objectPath, interface, method, parameters(),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        samples.push_back(milliseconds(Clock::now() - asked));
        if (reply != nullptr) g_variant_unref(reply);
      }
      return samples;
    };
    summarise("GetInitialResultSet, a full list",
              roundTrips("org.gnome.Shell.SearchProvider2", "GetInitialResultSet", [] {
                const gchar* terms[] = {"document", "txt", nullptr};
                return g_variant_new("(^as)", terms);
              }));
    summarise("Match, a full list", roundTrips("org.kde.krunner1", "Match", [] {
                return g_variant_new("(s)", "document txt");
              }));
  }
  {
    // Another process holds the lock; four writes queue behind it, each giving up after the
    // writers' patience.
    const int lock =
        ::open((list / ".pelgrn.ini.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(lock, LOCK_EX);
    int answered = 0;
    for (int write = 0; write < 4; ++write) {
      const std::string title = "waiting-" + std::to_string(write);
      g_dbus_connection_call(
          bus, busName, objectPath, interfaceName, "Record",
          g_variant_new("(ss)", title.c_str(), "/waiting"), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000,
          nullptr,
          [](GObject* source, GAsyncResult* result, gpointer count) {
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply != nullptr) g_variant_unref(reply);
            ++*static_cast<int*>(count);
          },
          &answered);
    }
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    summarise("List while a writer holds the lock", listWhile(bus, [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return answered < 4 && Clock::now() < until;
              }));
    ::close(lock);
    while (answered < 4) g_main_context_iteration(nullptr, TRUE);
  }
  {
    const fs::path huge = record.parent_path() / ".huge.new";
    writeHugeRecord(huge, 200);
    const Memory start = memoryOf(service);
    ::rename(huge.c_str(), record.c_str());
    // The read is over when the service's processor time stops growing.
    long ticks = activityOf(service).ticks;
    Clock::time_point quietSince = Clock::now();
    const std::vector<double> samples = listWhile(bus, [&] {
      const long now = activityOf(service).ticks;
      if (now != ticks) quietSince = Clock::now();
      ticks = now;
      return Clock::now() - quietSince < std::chrono::milliseconds(500);
    });
    summarise("List while a 200 MB record is read", samples);
    const Memory end = memoryOf(service);
    std::printf(
        "resident memory around the 200 MB record: %.1f MiB before, peak %.1f MiB, "
        "%.1f MiB after\n",
        start.resident, end.peak, end.resident);
  }
  g_object_unref(bus);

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
