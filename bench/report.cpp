// The report printed after the benchmarks; see report.h.
#include "bench/report.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace bench {
namespace {

constexpr long tmpfsMagic = 0x01021994;

std::string cpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown CPU";
}

// The mount that holds `path`: its device and file system type, from the longest mount point
// that prefixes the path.
std::string mountOf(const std::string& path) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, rest, best = "unknown file system";
  std::size_t bestLength = 0;
  while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
    const bool prefixes =
        path.rfind(point, 0) == 0 &&
        (point == "/" || path.size() == point.size() || path[point.size()] == '/');
    if (prefixes && point.size() >= bestLength) {
      bestLength = point.size();
      best = type + " on " + device + " (mounted at " + point + ")";
    }
  }
  return best;
}

double toNanoseconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kSecond:
      return value * 1e9;
  }
  return value;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A duration in the unit that suits it.
std::string duration(double nanoseconds) {
  if (std::isnan(nanoseconds)) return "n/a";
  if (nanoseconds < 1e3) return format("%.0f ns", nanoseconds);
  if (nanoseconds < 1e6) return format("%.2f us", nanoseconds / 1e3);
  return format("%.2f ms", nanoseconds / 1e6);
}

std::string ratio(double value) {
  return std::isnan(value) ? "n/a" : format("%.2f", value);
}

std::string verdict(bool met) {
  return met ? "met" : "NOT met";
}

}  // namespace

std::string describeMachine(const std::string& directory) {
  std::ostringstream out;
  out << cpuModel() << ", " << std::thread::hardware_concurrency() << " cores; list files on "
      << mountOf(directory) << ", in " << directory;
  return out.str();
}

bool isTmpfs(const std::string& directory) {
  struct statfs status {};
  return ::statfs(directory.c_str(), &status) == 0 &&
         static_cast<long>(status.f_type) == tmpfsMagic;
}

void ReportingConsole::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    if (run.error_occurred) {
      errors_.push_back(name + ": " + run.error_message);
      continue;
    }
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name != "median") continue;
    } else if (figures_.count(name) != 0 && run.repetitions > 1) {
      continue;  // the median will replace the first repetition
    }
    Figure figure;
    figure.nanoseconds = toNanoseconds(run.GetAdjustedRealTime(), run.time_unit);
    figure.cpuNanoseconds = toNanoseconds(run.GetAdjustedCPUTime(), run.time_unit);
    for (const auto& [counterName, value] : run.counters) figure.counters[counterName] = value;
    figures_[name] = std::move(figure);
  }
}

const ReportingConsole::Figure* ReportingConsole::find(const std::string& name) const {
  const auto found = figures_.find(name);
  return found == figures_.end() ? nullptr : &found->second;
}

double ReportingConsole::cpuNanoseconds(const std::string& name) const {
  const Figure* figure = find(name);
  return figure != nullptr ? figure->cpuNanoseconds : NAN;
}

double ReportingConsole::counter(const std::string& name, const std::string& counterName) const {
  const Figure* figure = find(name);
  if (figure == nullptr) return NAN;
  const auto found = figure->counters.find(counterName);
  return found == figure->counters.end() ? NAN : found->second;
}

void ReportingConsole::printSummary(std::ostream& out) const {
  out << "\n==== Pelgrin benchmark report ====\n" << machine_ << "\n";
  printAppend(out);
  printListRead(out);
  printProperties(out);
  printScale(out);
  printProcesses(out);
  printEverydayPaths(out);
  if (!errors_.empty()) {
    out << "\nBenchmarks that failed:\n";
    for (const std::string& error : errors_) out << "  " << error << "\n";
  }
}

void ReportingConsole::printAppend(std::ostream& out) const {
  // The interleaved loop gives the ratios.
  const std::string durable = "Append/Interleaved";
  const std::string noFsync = "Append/Interleaved/noFsync";
  const double toFloor = counter(durable, "x_floor_paired");
  out << "\nAppend on a list of nine (write, trim, durable flush, notice), interleaved medians:\n"
      << "  durable:  ours " << duration(counter(durable, "pelgrin_us") * 1e3) << ", floor "
      << duration(counter(durable, "floor_us") * 1e3) << ", GKeyFile save_to_file "
      << duration(counter(durable, "gkeyfile_us") * 1e3) << ", GKeyFile + floor's steps "
      << duration(counter(durable, "gkeyfileFloorSteps_us") * 1e3) << "; files of "
      << counter(durable, "bytes") << " bytes (GKeyFile's " << counter(durable, "gkeyfile_bytes")
      << ")\n"
      << "    ours / floor         " << ratio(toFloor) << " per round (of medians "
      << ratio(counter(durable, "x_floor")) << ")   target <= 1.03: " << verdict(toFloor <= 1.03)
      << "\n"
      << "    ours / GKeyFile      " << ratio(counter(durable, "x_gkeyfile")) << "\n"
      << "    ours / GKeyFile + floor's steps " << ratio(counter(durable, "x_gkeyfileFloorSteps"))
      << "\n"
      << "  no fsync: ours " << duration(counter(noFsync, "pelgrin_us") * 1e3) << ", floor "
      << duration(counter(noFsync, "floor_us") * 1e3) << ", GKeyFile + floor's steps "
      << duration(counter(noFsync, "gkeyfileFloorSteps_us") * 1e3) << "\n"
      << "    ours / floor " << ratio(counter(noFsync, "x_floor_paired"))
      << " per round, ours / GKeyFile + floor's steps "
      << ratio(counter(noFsync, "x_gkeyfileFloorSteps")) << "\n"
      << "  allocations per append (operator new / malloc): ours "
      << ratio(counter("Append/Pelgrin", "new/op")) << " / "
      << ratio(counter("Append/Pelgrin", "malloc/op")) << ", GKeyFile "
      << ratio(counter("Append/GKeyFile", "new/op")) << " / "
      << ratio(counter("Append/GKeyFile", "malloc/op")) << " (GLib's slices not counted)\n";

  const std::string calls = "Append/SystemCalls";
  const double perAppend = counter(calls, "calls/op");
  out << "  system calls per steady append: ours " << ratio(perAppend) << " (";
  if (const Figure* figure = find(calls)) {
    const char* separator = "";
    for (const auto& [name, value] : figure->counters) {
      if (name == "calls/op") continue;
      out << separator << name << " " << ratio(value);
      separator = ", ";
    }
  }
  out << "), floor 8   target <= 12: " << verdict(perAppend <= 12) << "\n";
}

void ReportingConsole::printListRead(std::ostream& out) const {
  const std::string interleaved = "ListRead/Interleaved";
  const double toKeyFile = counter(interleaved, "x_gkeyfile");
  const double toSimpleIni = counter(interleaved, "x_simpleini");
  out << "\nLoad the nine-entry list and read every key, interleaved rounds (medians of the "
         "per-round ratios):\n"
      << "  ours " << duration(counter(interleaved, "pelgrin_us") * 1e3) << " per list; ours / "
      << "GKeyFile " << ratio(toKeyFile) << ", ours / SimpleIni " << ratio(toSimpleIni)
      << "   target <= 0.8 for both: " << verdict(toKeyFile <= 0.8 && toSimpleIni <= 0.8) << "\n"
      << "  alone (CPU time): ours " << duration(cpuNanoseconds("ListRead/Pelgrin")) << ", "
      << counter("ListRead/Pelgrin", "new/op") << " allocations; GKeyFile "
      << duration(cpuNanoseconds("ListRead/GKeyFile")) << ", "
      << counter("ListRead/GKeyFile", "malloc/op") << " mallocs; SimpleIni "
      << duration(cpuNanoseconds("ListRead/SimpleIni")) << ", "
      << counter("ListRead/SimpleIni", "malloc/op") << " mallocs\n";
}

void ReportingConsole::printProperties(std::ostream& out) const {
  out << "\nReading the seven properties (CPU time; allocations per round of seven):\n";
  bool noExtra = true;
  for (const char* node : {"Entry", "Folder"}) {
    const std::string name = std::string("Host/ReadSevenProperties/") + node;
    const double extra = counter(name, "extraNew");
    noExtra = noExtra && extra == 0;
    out << "  " << node << ": " << duration(cpuNanoseconds(name)) << ", "
        << counter(name, "new/op") + counter(name, "host/op") << " allocations, "
        << counter(name, "valueNew") << " of them the returned values' own, " << extra
        << " extra\n";
  }
  double lookups = 0;
  for (const char* id : {"PropertyAccess", "ContentAccess", "Unknown"}) {
    const std::string name = std::string("Host/FindInterface/") + id;
    lookups += counter(name, "new/op") + counter(name, "host/op");
  }
  out << "  propertyValue(\"Title\") of an entry "
      << duration(cpuNanoseconds("Host/PropertyValue/Entry/Title")) << ", "
      << counter("Host/PropertyValue/Entry/Title", "new/op") << " allocations\n"
      << "  target: a read allocates only the value it returns: " << verdict(noExtra)
      << "; findInterface allocates nothing (" << lookups << "): " << verdict(lookups == 0) << "\n";
}

void ReportingConsole::printScale(std::ostream& out) const {
  out << "\nScale: load the file and count a group's keys, then free it; interleaved rounds, "
         "medians (times per load, peak heap per key in the file):\n";
  char line[200];
  std::snprintf(line, sizeof line, "  %-9s %11s %11s %11s  %6s %6s  %9s  %5s %5s %5s\n", "keys",
                "ours", "GKeyFile", "SimpleIni", "x GKF", "x SI", "ours free", "B/key", "GKF",
                "SI");
  out << line;
  for (const char* size : {"10", "100", "1000", "10000", "100000", "1000000", "100MB"}) {
    const std::string name = std::string("Scale/") + size;
    if (find(name) == nullptr) continue;
    std::snprintf(line, sizeof line, "  %-9s %11s %11s %11s  %6s %6s  %9s  %5.0f %5.0f %5.0f\n",
                  size, duration(counter(name, "pelgrin_load_us") * 1e3).c_str(),
                  duration(counter(name, "gkeyfile_load_us") * 1e3).c_str(),
                  duration(counter(name, "simpleini_load_us") * 1e3).c_str(),
                  ratio(counter(name, "x_load_gkeyfile")).c_str(),
                  ratio(counter(name, "x_load_simpleini")).c_str(),
                  ratio(counter(name, "x_free_to_load")).c_str(),
                  counter(name, "pelgrin_peak_B_per_key"), counter(name, "gkeyfile_peak_B_per_key"),
                  counter(name, "simpleini_peak_B_per_key"));
    out << line;
  }
  const auto perKey = [&](const char* size, double keys) {
    return counter(std::string("Scale/") + size, "pelgrin_load_us") / keys;
  };
  const double growth = perKey("100000", 1e5) / perKey("1000", 1e3);
  const double peak = counter("Scale/100000", "pelgrin_peak_B_per_key");
  const double keyFilePeak = counter("Scale/100000", "gkeyfile_peak_B_per_key");
  const double freeToLoad = counter("Scale/100000", "x_free_to_load");
  out << "  (x: ours / theirs; ours free: our free time / our load time)\n"
      << "  per-key load at 100,000 / at 1,000: " << ratio(growth)
      << "   target <= 1.3: " << verdict(growth <= 1.3) << "\n"
      << "  peak per key at 100,000: ours " << format("%.0f", peak) << " B, GKeyFile "
      << format("%.0f", keyFilePeak)
      << " B   target <= GKeyFile's: " << verdict(peak <= keyFilePeak) << "\n"
      << "  freeing at 100,000: " << ratio(freeToLoad)
      << " of loading   target <= 0.25: " << verdict(freeToLoad <= 0.25) << "\n";
}

void ReportingConsole::printProcesses(std::ostream& out) const {
  out << "\nWhole processes, interleaved rounds (medians; ratios per round):\n";
  bool met = true;
  for (const char* command : {"List", "Add"}) {
    const std::string name = std::string("Process/") + command;
    if (find(name) == nullptr) continue;
    const double built = counter(name, "x_floor_pelgrin");
    const double installed = counter(name, "x_floor_installed");
    out << "  pelgrin " << (command[0] == 'L' ? "list" : "add") << ": floor "
        << duration(counter(name, "floor_us") * 1e3) << ", build tree "
        << duration(counter(name, "pelgrin_us") * 1e3) << " (" << ratio(built) << "), installed "
        << duration(counter(name, "installed_us") * 1e3) << " (" << ratio(installed) << ")\n";
    if (command[0] == 'L') met = built <= 1.5 && !(installed > 1.5);
    out << "    per round against the floor: " << ratio(counter(name, "x_floor_pelgrin_min"))
        << " to " << ratio(counter(name, "x_floor_pelgrin_max")) << "\n";
  }
  out << "  target: pelgrin list at most 1.5 times the floor, built and installed: " << verdict(met)
      << "\n";
  if (find("Process/List") != nullptr) {
    const double toCxx = counter("Process/List", "x_cxx_pelgrin");
    out << "  pelgrin list against the C++ floor "
        << duration(counter("Process/List", "cxx_us") * 1e3) << ": " << ratio(toCxx)
        << " (per round " << ratio(counter("Process/List", "x_cxx_pelgrin_min")) << " to "
        << ratio(counter("Process/List", "x_cxx_pelgrin_max")) << "; installed "
        << ratio(counter("Process/List", "x_cxx_installed")) << "); the C++ floor is "
        << ratio(counter("Process/List", "x_floor_cxx"))
        << " the C one   target <= 1.25: " << verdict(toCxx <= 1.25) << "\n";
  }
  if (find("Process/ListStalled") != nullptr) {
    const double p99 = counter("Process/ListStalled", "p99_us");
    out << "  pelgrin list of nine documents on a stalled FUSE file system: median "
        << duration(counter("Process/ListStalled", "median_us") * 1e3) << ", p99 "
        << duration(p99 * 1e3) << ", most "
        << duration(counter("Process/ListStalled", "max_us") * 1e3)
        << "   target p99 <= 300 ms: " << verdict(p99 <= 300e3) << "\n";
  }
  for (const char* command : {"List", "Add"}) {
    const std::string name = std::string("Process/SystemCalls/") + command;
    if (find(name) == nullptr) continue;
    out << "  system calls of " << (command[0] == 'L' ? "list" : "add") << " (strace): floor "
        << counter(name, "floor_calls") << ", build tree " << counter(name, "pelgrin_calls")
        << ", installed " << counter(name, "installed_calls") << "; failed library look-ups "
        << counter(name, "pelgrin_failed_libs") << " / " << counter(name, "installed_failed_libs")
        << "; opens of the MIME database " << counter(name, "pelgrin_mime") << "\n";
  }
  if (find("Host/SystemCalls") != nullptr) {
    const double record = counter("Host/SystemCalls", "record_calls");
    out << "  a host that stays open: " << record << " system calls per record, "
        << counter("Host/SystemCalls", "entries_calls")
        << " per listing   target <= 13: " << verdict(record <= 13) << "\n";
  }
  if (find("Host/WatchingHost") != nullptr) {
    const std::string name = "Host/WatchingHost";
    out << "  a watching host, per change by another process: " << counter(name, "our_wakes")
        << " wakes (plain inotify host " << counter(name, "plain_wakes") << "); re-read "
        << duration(counter(name, "our_wall_us") * 1e3) << " wall, "
        << duration(counter(name, "our_cpu_us") * 1e3) << " CPU; plain host "
        << duration(counter(name, "plain_wall_us") * 1e3) << " / "
        << duration(counter(name, "plain_cpu_us") * 1e3) << "; CPU ratio "
        << ratio(counter(name, "x_cpu")) << " (per round " << ratio(counter(name, "x_cpu_min"))
        << " to " << ratio(counter(name, "x_cpu_max"))
        << ")   target <= 3: " << verdict(counter(name, "x_cpu") <= 3) << "\n";
  }
}

void ReportingConsole::printEverydayPaths(std::ostream& out) const {
  // Growth of recording into a large list. A count reads as at most 65,535, so one append to a
  // list of 100,000 keys trims 65,526 of them and writes 34,475 back.
  out << "\nRecording a document into a large list (load, trim, flush without fsync, close), CPU "
         "time per key:\n ";
  for (const int keys : {1000, 10000, 65535, 100000}) {
    const double total = cpuNanoseconds("Large/LoadTrim/Pelgrin/" + std::to_string(keys));
    if (!std::isnan(total)) out << "  " << keys << ": " << duration(total / keys);
  }
  out << "\n";

  out << "\nEveryday paths (CPU time, median; allocations per operation: host allocator / "
      << "operator new):\n";
  for (const auto& [name, figure] : figures_) {
    if (name.rfind("Host/", 0) != 0) continue;
    char line[160];
    std::snprintf(line, sizeof line, "  %-40s %12s   %5.1f / %6.1f\n", name.c_str(),
                  duration(figure.cpuNanoseconds).c_str(), counter(name, "host/op"),
                  counter(name, "new/op"));
    out << line;
  }
}

}  // namespace bench
