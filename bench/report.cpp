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

std::string fitName(benchmark::BigO order) {
  switch (order) {
    case benchmark::o1:
      return "1";
    case benchmark::oN:
      return "N";
    case benchmark::oNSquared:
      return "N^2";
    case benchmark::oNCubed:
      return "N^3";
    case benchmark::oLogN:
      return "lgN";
    case benchmark::oNLogN:
      return "NlgN";
    default:
      return "?";
  }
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
      if (run.aggregate_name == "BigO") fits_[run.run_name.function_name] = fitName(run.complexity);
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

  // Append: the interleaved loop gives the ratios.
  const std::string durable = "Append/Interleaved";
  const std::string noFsync = "Append/Interleaved/noFsync";
  const double toFloor = counter(durable, "x_floor");
  const double toKeyFile = counter(durable, "x_gkeyfile");
  out << "\nAppend on a list of nine (write, trim, durable flush, notice), interleaved medians:\n"
      << "  durable:  ours " << duration(counter(durable, "pelgrin_us") * 1e3) << ", floor "
      << duration(counter(durable, "floor_us") * 1e3) << ", GKeyFile save_to_file "
      << duration(counter(durable, "gkeyfile_us") * 1e3) << ", GKeyFile + floor's steps "
      << duration(counter(durable, "gkeyfileFloorSteps_us") * 1e3) << "; files of "
      << counter(durable, "bytes") << " bytes (GKeyFile's " << counter(durable, "gkeyfile_bytes")
      << ")\n"
      << "    ours / floor         " << ratio(toFloor) << " (paired "
      << ratio(counter(durable, "x_floor_paired"))
      << ")   target <= 1.05: " << verdict(toFloor <= 1.05) << "\n"
      << "    ours / GKeyFile      " << ratio(toKeyFile)
      << "   target < 1: " << verdict(toKeyFile < 1) << "\n"
      << "    ours / GKeyFile + floor's steps " << ratio(counter(durable, "x_gkeyfileFloorSteps"))
      << "\n"
      << "  no fsync: ours " << duration(counter(noFsync, "pelgrin_us") * 1e3) << ", floor "
      << duration(counter(noFsync, "floor_us") * 1e3) << ", GKeyFile + floor's steps "
      << duration(counter(noFsync, "gkeyfileFloorSteps_us") * 1e3) << "\n"
      << "    ours / floor " << ratio(counter(noFsync, "x_floor")) << " (paired "
      << ratio(counter(noFsync, "x_floor_paired")) << "), ours / GKeyFile + floor's steps "
      << ratio(counter(noFsync, "x_gkeyfileFloorSteps")) << "\n"
      << "  allocations per append (operator new / malloc): ours "
      << ratio(counter("Append/Pelgrin", "new/op")) << " / "
      << ratio(counter("Append/Pelgrin", "malloc/op")) << ", GKeyFile "
      << ratio(counter("Append/GKeyFile", "new/op")) << " / "
      << ratio(counter("Append/GKeyFile", "malloc/op")) << " (GLib's slices not counted)\n";

  // Loading and reading the nine-entry list.
  const double ours = cpuNanoseconds("ListRead/Pelgrin");
  const double keyFile = cpuNanoseconds("ListRead/GKeyFile");
  const double simpleIni = cpuNanoseconds("ListRead/SimpleIni");
  out << "\nLoad the nine-entry list and read every key (CPU time, medians):\n"
      << "  ours " << duration(ours) << ", GKeyFile " << duration(keyFile) << ", SimpleIni "
      << duration(simpleIni) << "\n"
      << "    ours / GKeyFile " << ratio(ours / keyFile) << ", ours / SimpleIni "
      << ratio(ours / simpleIni)
      << "   target < 1 for both: " << verdict(ours < keyFile && ours < simpleIni) << "\n";

  // Properties.
  out << "\nReading the seven properties (CPU time; allocations per round of seven):\n";
  for (const char* node : {"Entry", "Folder"}) {
    const std::string name = std::string("Host/ReadSevenProperties/") + node;
    const double extra = counter(name, "extraNew");
    out << "  " << node << ": " << duration(cpuNanoseconds(name)) << ", "
        << counter(name, "new/op") + counter(name, "host/op") << " allocations, "
        << counter(name, "valueNew") << " of them the returned values' own, " << extra
        << " extra   target 0 extra: " << verdict(extra == 0) << "\n";
  }
  const double lookup = cpuNanoseconds("Host/PropertyValue/Entry/Title");
  out << "  propertyValue(\"Title\") of an entry " << duration(lookup) << ", (\"IsDocument\") "
      << duration(cpuNanoseconds("Host/PropertyValue/Entry/IsDocument")) << ", folder's Title "
      << duration(cpuNanoseconds("Host/PropertyValue/Folder/Title"))
      << "   target < 1 us: " << verdict(lookup < 1e3) << "\n";

  // Growth. A count reads as at most 65,535, so one append to a list of 100,000 keys trims
  // 65,526 of them and writes 34,475 back: that size is shown but not compared.
  out << "\nGrowth with the file: CPU time per key (fitted order):\n";
  double worstGrowth = 0;
  for (const char* family : {"Large/Load/Pelgrin", "Large/LoadTrim/Pelgrin", "Large/Load/GKeyFile",
                             "Large/Load/SimpleIni"}) {
    const bool trims = std::string(family).find("Trim") != std::string::npos;
    out << "  " << family << ":";
    double atTenThousand = NAN;
    double atLargest = NAN;
    for (const int keys : {1000, 10000, 65535, 100000}) {
      const double total = cpuNanoseconds(std::string(family) + "/" + std::to_string(keys));
      if (std::isnan(total)) continue;
      out << "  " << keys << ": " << duration(total / keys);
      if (keys == 10000) atTenThousand = total / keys;
      if (!trims || keys <= 65535) atLargest = total / keys;
    }
    const auto fit = fits_.find(family);
    const double growth = atLargest / atTenThousand;
    out << "\n      fit " << (fit != fits_.end() ? fit->second : "?")
        << "; per key at the largest compared size / at 10000: " << ratio(growth)
        << (trims ? " (compared up to 65535)" : "") << "\n";
    if (std::string(family).find("Pelgrin") != std::string::npos) {
      worstGrowth = std::max(worstGrowth, growth);
    }
  }
  out << "  target at most linear (ours: per-key cost at the largest compared size within 1.25x "
      << "of that at 10000): " << verdict(worstGrowth <= 1.25) << "\n";

  // Everyday paths.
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

  if (!errors_.empty()) {
    out << "\nBenchmarks that failed:\n";
    for (const std::string& error : errors_) out << "  " << error << "\n";
  }
}

}  // namespace bench
