// Reading a large desktop record: a recently-used.xbel of about 200 MB (items as GTK writes them,
// their times in no order, a few thousand naming files that exist) read three ways, as `pelgrin
// import` reads it (the newest nine), as the service follows it (the items after a mark) and
// whole; for each, the parse time and the resident memory before, at its peak during the read,
// and after it. Run by scripts/bench-record.sh.
//
// Usage: pelgrin_record_bench [DIRECTORY [MEGABYTES]]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <pelgrin/desktop_recent.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int existingFiles = 2000;
constexpr std::int64_t firstSecond = 1'704'067'200;  // 2024-01-01
constexpr std::int64_t spread = 31'000'000;          // about a year, in seconds

// A field of /proc/self/status, in kibibytes.
long statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":"))
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

// Sets the peak resident size back to the current one, so that the next peak is the read's own.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A time of 2024, in seconds, that the item at `index` was last used: scattered, not in order.
std::int64_t secondOf(std::uint64_t index) {
  return firstSecond + static_cast<std::int64_t>((index * 2654435761u) % spread);
}

std::string iso8601(std::int64_t second) {
  const std::time_t time = second;
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &parts);
  return text;
}

// Writes a record of about `megabytes` MB, one item at a time; every item names a file in
// `folder`, of which the first existingFiles exist. Gives the number of items.
std::uint64_t writeRecord(const fs::path& record, const fs::path& folder, std::size_t megabytes) {
  std::ofstream out(record, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xbel version=\"1.0\"\n"
         "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
         "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
  std::uint64_t items = 0;
  for (; static_cast<std::size_t>(out.tellp()) < (megabytes << 20); ++items) {
    const std::string name = "document-" + std::to_string(items) + ".odt";
    if (items < existingFiles) std::ofstream(folder / name) << "x";
    const std::string time = iso8601(secondOf(items));
    out << "  <bookmark href=\"file://" << (folder / name).string() << "\" added=\"" << time
        << "\" modified=\"" << time << "\" visited=\"" << time << "\">\n"
        << "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
        << "        <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
        << "        <bookmark:applications>\n"
        << "          <bookmark:application name=\"Text Editor\" exec=\"&apos;editor %u&apos;\""
        << " modified=\"" << time << "\" count=\"1\"/>\n"
        << "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
  }
  out << "</xbel>\n";
  return items;
}

void measure(const char* what, const fs::path& record, const pelgrin::DesktopRecordQuery& query) {
  const long before = statusField("VmRSS");
  resetPeak();
  const Clock::time_point start = Clock::now();
  const auto items = pelgrin::readDesktopRecentItems(record, query);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = statusField("VmHWM");
  const long after = statusField("VmRSS");
  if (!items) {
    std::printf("%-28s failed: %s\n", what, items.error().message().c_str());
    return;
  }
  std::printf(
      "%-28s %6.2f s  %6zu items  RSS before %6.1f MB  peak %6.1f MB  after %6.1f MB"
      " (+%.1f MB)\n",
      what, seconds, items->size(), before / 1024.0, peak / 1024.0, after / 1024.0,
      (after - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
  const fs::path folder = base / ("pelgrin-record-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "files");
  const fs::path record = folder / "recently-used.xbel";
  const std::uint64_t items = writeRecord(record, folder / "files", megabytes);
  std::printf("record: %.1f MB, %llu items, %d of them files that exist\n",
              static_cast<double>(fs::file_size(record)) / (1 << 20),
              static_cast<unsigned long long>(items), existingFiles);

  // The first read loads the plugin and GLib: a small record first, so that their pages are in
  // the figures' start and not counted as the parse's.
  const fs::path small = folder / "small.xbel";
  writeRecord(small, folder / "files", 0);
  (void)pelgrin::readDesktopRecentItems(small);

  pelgrin::DesktopRecordQuery newestNine;
  newestNine.most = 9;
  measure("import (the newest nine)", record, newestNine);
  // The service's mark: the items of the last day of the year's times.
  const std::int64_t mark = (firstSecond + spread - 86'400) * 1'000'000;
  pelgrin::DesktopRecordQuery afterMark;
  afterMark.wanted = [=](const pelgrin::DesktopRecentItem& item) { return item.visited > mark; };
  afterMark.pipes = false;
  measure("follow (after a mark)", record, afterMark);
  measure("all items", record, {});
  fs::remove_all(folder);
}
