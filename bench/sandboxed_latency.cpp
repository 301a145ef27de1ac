// pelgrind with many sandboxed applications' records, measured from outside: a home folder of
// APPS applications' records of 200 items each beside the desktop's record of 1,000; how long
// from the start until the list holds what the records gave, how long from an application's
// replace of its record (one new visit) until the service's write of the list lands (the list's
// rename, seen by inotify), the idle service's wake-ups over a while, and its resident memory.
// Run under a session bus of its own: scripts/bench-service.sh.
//
// Usage: pelgrind_sandboxed PELGRIND APPS ROUNDS IDLE_SECONDS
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
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Waits until the list file is renamed into place in `inotify`'s folder; false after ten seconds.
bool listWritten(int inotify) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  alignas(inotify_event) char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd readable{inotify, POLLIN, 0};
    if (::poll(&readable, 1, 100) != 1) continue;
    const ssize_t length = ::read(inotify, buffer, sizeof buffer);
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len > 0 && std::string(event->name) == "pelgrn.ini") return true;
    }
  }
  return false;
}

// A record of `count` items of existing files, the newest at `newest` seconds, written as text.
// With `visit`, one visit more of that file at `visitAt`.
void writeRecord(const fs::path& file, const fs::path& documents, const std::string& prefix,
                 int count, std::int64_t newest, const std::string& visit = {},
                 std::int64_t visitAt = 0) {
  fs::create_directories(file.parent_path());
  const fs::path incoming = file.parent_path() / ".incoming";
  {
    std::ofstream out(incoming);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    for (int item = 0; item < count; ++item) {
      const fs::path document = documents / (prefix + "-" + std::to_string(item) + ".txt");
      if (!fs::exists(document)) std::ofstream(document) << item;
      GDateTime* when = g_date_time_new_from_unix_utc(newest - (count - 1 - item) * 60);
      char* date = g_date_time_format_iso8601(when);
      out << "  <bookmark href=\"file://" << document.string() << "\" added=\"" << date
          << "\" modified=\"" << date << "\" visited=\"" << date << "\"/>\n";
      g_free(date);
      g_date_time_unref(when);
    }
    if (!visit.empty()) {
      const fs::path document = documents / visit;
      if (!fs::exists(document)) std::ofstream(document) << visit;
      GDateTime* when = g_date_time_new_from_unix_utc(visitAt);
      char* date = g_date_time_format_iso8601(when);
      out << "  <bookmark href=\"file://" << document.string() << "\" added=\"" << date
          << "\" modified=\"" << date << "\" visited=\"" << date << "\"/>\n";
      g_free(date);
      g_date_time_unref(when);
    }
    out << "</xbel>\n";
  }
  fs::rename(incoming, file);
}

void summarise(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double fraction) {
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(fraction * double(samples.size())))];
  };
  std::printf("%-44s median %7.2f ms  p90 %7.2f  max %7.2f  (%zu rounds)\n", what, at(0.5), at(0.9),
              samples.back(), samples.size());
}

long switchesOf(pid_t pid) {
  long switches = 0;
  std::error_code error;
  for (const fs::directory_entry& task :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        switches += std::atol(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return switches;
}

double residentOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atof(line.substr(6).c_str()) / 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pelgrind_sandboxed PELGRIND APPS ROUNDS IDLE_SECONDS\n");
    return 2;
  }
  const char* pelgrind = argv[1];
  const int apps = std::atoi(argv[2]);
  const int rounds = std::atoi(argv[3]);
  const int idleSeconds = std::atoi(argv[4]);

  char pattern[] = "/tmp/pelgrind-sandboxed-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  const fs::path home = work / "home";
  const fs::path list = work / "list";
  const fs::path documents = work / "documents";
  const fs::path shared = work / "data" / "recently-used.xbel";
  const fs::path config = work / "config";
  for (const fs::path& folder : {home, list, documents, config / "pelgrin"}) {
    fs::create_directories(folder);
  }
  std::ofstream(config / "pelgrin" / "pelgrin.conf") << "[Privacy]\nexclude-defaults=false\n";
  const std::int64_t now = g_get_real_time() / 1'000'000 - 86400;
  writeRecord(shared, documents, "shared", 1000, now - 3600);
  std::vector<fs::path> records;
  for (int app = 0; app < apps; ++app) {
    const std::string id = "org.example.App" + std::to_string(app);
    records.push_back(home / ".var" / "app" / id / "data" / "recently-used.xbel");
    writeRecord(records.back(), documents, id, 200, now - 7200 + app);
  }

  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(inotify, list.c_str(), IN_MOVED_TO);
  const Clock::time_point started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::execl(pelgrind, pelgrind, "--dir", list.c_str(), "--follow-file", shared.c_str(), nullptr);
    ::_exit(127);
  }
  // The first write is one record's; the start is over once the writes stop for a while.
  Clock::time_point lastWrite = started;
  while (listWritten(inotify)) {
    lastWrite = Clock::now();
    pollfd readable{inotify, POLLIN, 0};
    if (::poll(&readable, 1, 500) != 1) break;
  }
  std::printf("%d application records of 200 items and the desktop's of 1,000\n", apps);
  std::printf("%-44s %7.2f ms\n", "start-up until the last write of the list",
              milliseconds(lastWrite - started));

  std::vector<double> samples;
  for (int round = 0; round < rounds; ++round) {
    const std::size_t app = static_cast<std::size_t>(round) % records.size();
    const Clock::time_point begin = Clock::now();
    // The application's own 200 items, and one new visit, newer than any before.
    writeRecord(records[app], documents, "org.example.App" + std::to_string(app), 200,
                now - 7200 + static_cast<std::int64_t>(app),
                "visit-" + std::to_string(round) + ".txt", now + round);
    if (!listWritten(inotify)) {
      std::fprintf(stderr, "round %d: the list was not written\n", round);
      break;
    }
    samples.push_back(milliseconds(Clock::now() - begin));
  }
  if (!samples.empty()) summarise("a new visit in one application's record", samples);

  ::sleep(2);  // the last round's signals and writes are over
  const long before = switchesOf(pid);
  ::sleep(static_cast<unsigned>(idleSeconds));
  std::printf("%-44s %ld over %d s\n", "idle wake-ups (context switches)", switchesOf(pid) - before,
              idleSeconds);
  std::printf("%-44s %.1f MiB\n", "resident memory", residentOf(pid));
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::error_code error;
  fs::remove_all(work, error);
  return 0;
}
