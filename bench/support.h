// What every benchmark shares: scratch directories on the disk under test, the sample documents
// and the list texts they make, the loaded module and the host's way of reaching contents, host
// listeners, and the allocation meter behind the per-operation memory counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostplatform/host_control.h"
#include "hostplatform/implementation.h"
#include "hostplatform/services/durable_file.h"
#include "hostplatform/test_hooks.h"
#include "platform/any_value.h"
#include "platform/content_interfaces.h"
#include "platform/listeners.h"
#include "platform/object.h"
#include "platform/wide_string.h"

namespace bench {

// --- Files --------------------------------------------------------------------------------------

// The directory the benchmarks write in: $PELGRIN_BENCH_DIR, else a fresh one under the system's
// temporary directory. Made by main before any benchmark runs.
const std::string& workDirectory();
void chooseWorkDirectory();
void removeWorkDirectory() noexcept;

// A fresh directory under the work directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::string& path() const noexcept { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void writeWholeFile(const std::string& path, std::string_view text);
std::string readWholeFile(const std::string& path);

// Turns fsync off in our durable file layer, through its system-call table, for as long as it
// lives; the rest of the write (temporary file, rename, opening the directory) stays. For
// measuring what our own code costs apart from the disk.
class FsyncOff {
 public:
  FsyncOff() : saved_(host::durable::systemCalls()) {
    host::durable::systemCalls().fsync = [](int) { return 0; };
  }
  FsyncOff(const FsyncOff&) = delete;
  FsyncOff& operator=(const FsyncOff&) = delete;
  ~FsyncOff() { host::durable::systemCalls() = saved_; }

 private:
  host::durable::SystemCalls saved_;
};

// --- Sample documents ---------------------------------------------------------------------------

inline constexpr const char* listFileName = "pelgrn.ini";
inline constexpr const char* listGroup = "RecentDocuments";
inline constexpr std::size_t listLimit = 9;
// Appends cycle through this many documents: more than the list holds, so every append brings a
// title the list does not hold, and every append trims the oldest entry.
inline constexpr std::size_t sampleCount = 16;

std::string sampleTitle(std::size_t i);    // "Quarterly report 07", ...
std::string sampleCommand(std::size_t i);  // "file:///home/ada/documents/report-07.odt", ...

// The list file after append number `step` (from 0): the nine samples up to and including
// step % sampleCount, oldest first. Before step 0 the list holds samples 7 to 15, which is
// listAfter(sampleCount - 1).
std::string listAfter(std::size_t step);
inline std::string initialList() {
  return listAfter(sampleCount - 1);
}

// A list of `keys` distinct entries, for the file-size benchmarks.
std::string largeList(std::size_t keys);

// --- The module as a host reaches it ------------------------------------------------------------

// Loads libpelgrin.so with dlopen and calls InitPelgrin, as a host does; unloads it at exit.
void loadModule();
void unloadModule() noexcept;

inline constexpr const char16_t* serviceName = u"velmora.startmenu.PelgrinComponent";
inline constexpr std::u16string_view folderUrl = u".component:Pelgrin";

platform::ObjectRef createContent();
// A new content bound to `url`, as a host makes one for a node of its menu.
platform::ObjectRef boundContent(const platform::WideString& url);

template <class I>
I* interfaceOf(const platform::ObjectRef& content, platform::InterfaceId id) {
  // The content keeps the interface alive while the reference to the content lives.
  return content.query(id).as<I>();
}
inline platform::PropertyAccess* propertiesOf(const platform::ObjectRef& content) {
  return interfaceOf<platform::PropertyAccess>(content, platform::PropertyAccess::id);
}
inline platform::CommandAccess* commandsOf(const platform::ObjectRef& content) {
  return interfaceOf<platform::CommandAccess>(content, platform::commandAccessId());
}

// The argument of "appendEntry" for sample i: a sequence of the title and the command.
platform::AnyValue appendArgument(const std::string& title, const std::string& command);

// Keeps the names of the children that "open" reports and counts finished commands.
class ChildCollector final : public host::Implementation<platform::CommandListener> {
 public:
  void commandStarted(const platform::CommandNotice*) override {}
  void commandFinished(const platform::CommandNotice*) override { ++finished; }
  void commandFailed(const platform::CommandNotice*) override { ++failed; }
  void childFound(const platform::CommandNotice*, std::int32_t,
                  const platform::WideString* name) override {
    children.push_back(*name);
  }

  std::vector<platform::WideString> children;
  std::uint64_t finished = 0;
  std::uint64_t failed = 0;
};

// Counts the change notices of the contents it listens to.
class NoticeCounter final : public host::Implementation<platform::ChangeListener> {
 public:
  void sourceDisposing(const platform::ObjectRef*) override {}
  void propertyChanged(const platform::ChangeRecord*) override { ++notices; }

  std::uint64_t notices = 0;
};

// --- Allocations --------------------------------------------------------------------------------

// Every allocation counter at one moment: the host allocator (host::allocationStats), the C++
// operator new of the whole process, and malloc underneath both (GLib's too).
struct Allocations {
  double host = 0;
  double hostBytes = 0;
  double news = 0;
  double newBytes = 0;
  double mallocs = 0;
  double mallocBytes = 0;

  static Allocations now() noexcept;
  Allocations operator-(const Allocations& other) const noexcept;
  Allocations& operator+=(const Allocations& other) noexcept;
};

// Counts the allocations made while a benchmark's timer runs, and reports them per iteration as
// the counters host/op, hostB/op, new/op, newB/op, malloc/op and mallocB/op. pause() and resume()
// stop and restart the timer together with the count.
class AllocationMeter {
 public:
  // Starts counting: make it right before the loop.
  explicit AllocationMeter(benchmark::State& state) : state_(state), started_(Allocations::now()) {}
  void pause();
  void resume();
  // Call once after the loop.
  void report();

 private:
  benchmark::State& state_;
  Allocations started_;
  Allocations pausedAt_;
  Allocations excluded_;
};

// The median of samples (the upper one of the middle two); 0 for none.
double median(std::vector<double> samples);

// Scales a count to one per iteration in the benchmark's report.
inline benchmark::Counter perIteration(double value) {
  return benchmark::Counter(value, benchmark::Counter::kAvgIterations);
}

}  // namespace bench
