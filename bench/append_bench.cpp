// Recording a document on a list of nine: our "appendEntry" end to end (write, trim, atomic
// durable flush, change notice) against GLib's GKeyFile doing the same and against the bare
// floor of writing the same bytes durably. Each alone, for its allocations, and all of them
// interleaved in one loop, so that the disk's moods hit every contender alike and the ratios
// compare like with like.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/floor.h"
#include "bench/glib_support.h"
#include "bench/support.h"
#include "hostplatform/host_control.h"
#include "hostplatform/services/system_call_count.h"

namespace bench {
namespace {

std::string temporaryName() {
  return std::string(".") + listFileName + ".tmp";
}

// Our list as a host's menu holds it: the folder content bound, "open" run on it (so appends
// notify it) and a change listener registered. Only one may live at a time: the module keeps
// one list per process.
class PelgrinAppender {
 public:
  PelgrinAppender() {
    writeWholeFile(path(), initialList());
    host::useSettingsDirectory(directory_.path());
    folder_ = boundContent(platform::WideString(folderUrl));
    commands_ = commandsOf(folder_);
    commands_->runCommand(u"open", platform::AnyValue(), collector_.ref);
    propertiesOf(folder_)->addChangeListener(u"", notices_.ref);
    for (std::size_t i = 0; i < sampleCount; ++i) {
      arguments_[i] = appendArgument(sampleTitle(i), sampleCommand(i));
    }
  }
  PelgrinAppender(const PelgrinAppender&) = delete;
  PelgrinAppender& operator=(const PelgrinAppender&) = delete;
  ~PelgrinAppender() {
    folder_.reset();
    host::useNoSettings();
  }

  void append(std::size_t step) {
    commands_->runCommand(appendCommand_, arguments_[step % sampleCount], collector_.ref);
    ++appended_;
  }

  // Every append notified the folder's listener and finished, and nothing failed to write.
  bool allWell() const {
    return notices_.object->notices == appended_ && collector_.object->finished == appended_ + 1 &&
           !failures_.firstFailure();
  }
  std::string path() const { return directory_ / listFileName; }

 private:
  host::FailureScope failures_;  // hears every flush of this appender's life
  ScratchDirectory directory_;
  platform::ObjectRef folder_;
  platform::CommandAccess* commands_ = nullptr;
  host::Made<ChildCollector> collector_ = host::make<ChildCollector, platform::CommandListener>();
  host::Made<NoticeCounter> notices_ = host::make<NoticeCounter, platform::ChangeListener>();
  const platform::WideString appendCommand_{u"appendEntry"};
  std::array<platform::AnyValue, sampleCount> arguments_;
  std::uint64_t appended_ = 0;
};

// The same list in a GKeyFile, read once and kept, as our module keeps its list.
class KeyFileAppender {
 public:
  KeyFileAppender() {
    writeWholeFile(path(), initialList());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(
            file_.get(), path().c_str(),
            static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
            &error)) {
      failed_ = true;
      g_error_free(error);
    }
    for (std::size_t i = 0; i < sampleCount; ++i) {
      titles_[i] = sampleTitle(i);
      commands_[i] = sampleCommand(i);
    }
  }

  // Writes, trims, then g_key_file_save_to_file.
  void appendAndSave(std::size_t step) {
    writeAndTrim(step);
    GError* error = nullptr;
    if (!g_key_file_save_to_file(file_.get(), path().c_str(), &error)) {
      failed_ = true;
      g_error_free(error);
    }
  }

  // Writes, trims, and writes the text through the floor's steps, with or without fsync.
  void appendWithFloorSteps(std::size_t step, bool sync) {
    writeAndTrim(step);
    gsize length = 0;
    const OwnedText text(g_key_file_to_data(file_.get(), &length, nullptr));
    if (floorReplace(directory_.path().c_str(), temporary_.c_str(), target_.c_str(), text.get(),
                     length, sync ? 1 : 0) != 0) {
      failed_ = true;
    }
  }

  bool allWell() const { return !failed_; }
  std::string path() const { return directory_ / listFileName; }

 private:
  void writeAndTrim(std::size_t step) {
    const std::size_t i = step % sampleCount;
    g_key_file_set_string(file_.get(), listGroup, titles_[i].c_str(), commands_[i].c_str());
    gsize count = 0;
    const StringVector keys(g_key_file_get_keys(file_.get(), listGroup, &count, nullptr));
    for (gsize first = 0; count - first > listLimit; ++first) {
      g_key_file_remove_key(file_.get(), listGroup, keys.get()[first], nullptr);
    }
  }

  ScratchDirectory directory_;
  const std::string target_ = directory_ / listFileName;
  const std::string temporary_ = directory_ / temporaryName();
  KeyFile file_{g_key_file_new()};
  std::array<std::string, sampleCount> titles_;
  std::array<std::string, sampleCount> commands_;
  bool failed_ = false;
};

// The floor: the bytes our append writes, made ahead, written through floorReplace.
class FloorWriter {
 public:
  FloorWriter() {
    for (std::size_t i = 0; i < sampleCount; ++i) texts_[i] = listAfter(i);
    writeWholeFile(target_, initialList());
  }

  void write(std::size_t step, bool sync) {
    const std::string& text = texts_[step % sampleCount];
    if (floorReplace(directory_.path().c_str(), temporary_.c_str(), target_.c_str(), text.data(),
                     text.size(), sync ? 1 : 0) != 0) {
      failed_ = true;
    }
  }

  bool allWell() const { return !failed_; }
  const std::string& path() const { return target_; }

 private:
  ScratchDirectory directory_;
  const std::string target_ = directory_ / listFileName;
  const std::string temporary_ = directory_ / temporaryName();
  std::array<std::string, sampleCount> texts_;
  bool failed_ = false;
};

void AppendPelgrin(benchmark::State& state, bool sync) {
  PelgrinAppender list;
  std::optional<FsyncOff> noSync;
  if (!sync) noSync.emplace();
  std::size_t step = 0;
  AllocationMeter meter(state);
  for (auto _ : state) list.append(step++);
  meter.report();
  if (!list.allWell()) state.SkipWithError("an append failed or did not notify");
  if (readWholeFile(list.path()) != listAfter(step - 1)) state.SkipWithError("unexpected list");
}

void AppendKeyFileSave(benchmark::State& state) {
  KeyFileAppender list;
  std::size_t step = 0;
  AllocationMeter meter(state);
  for (auto _ : state) list.appendAndSave(step++);
  meter.report();
  if (!list.allWell()) state.SkipWithError("GKeyFile failed");
}

void AppendKeyFileFloorSteps(benchmark::State& state, bool sync) {
  KeyFileAppender list;
  std::size_t step = 0;
  AllocationMeter meter(state);
  for (auto _ : state) list.appendWithFloorSteps(step++, sync);
  meter.report();
  if (!list.allWell()) state.SkipWithError("GKeyFile failed");
}

void AppendFloor(benchmark::State& state, bool sync) {
  FloorWriter floor;
  std::size_t step = 0;
  AllocationMeter meter(state);
  for (auto _ : state) floor.write(step++, sync);
  meter.report();
  if (!floor.allWell()) state.SkipWithError("the floor failed");
}

// One contender of the interleaved loop: its name in the counters, its step, its samples.
struct Contender {
  const char* name;
  std::function<void(std::size_t)> append;
  std::vector<double> microseconds;
};

// Every iteration runs one append of each contender, starting with a different one each time,
// and times each alone. Reports the median of each in microseconds and our median as a ratio to
// each other's ("x_<name>"), plus the median of the per-iteration ratios to the floor.
void AppendInterleaved(benchmark::State& state, bool sync) {
  PelgrinAppender ours;
  KeyFileAppender keyFile;
  KeyFileAppender keyFileFloorSteps;
  FloorWriter floor;
  std::optional<FsyncOff> noSync;
  if (!sync) noSync.emplace();

  std::vector<Contender> contenders;
  contenders.push_back({"pelgrin", [&](std::size_t step) { ours.append(step); }, {}});
  contenders.push_back({"floor", [&](std::size_t step) { floor.write(step, sync); }, {}});
  if (sync) {
    contenders.push_back({"gkeyfile", [&](std::size_t step) { keyFile.appendAndSave(step); }, {}});
  }
  contenders.push_back(
      {"gkeyfileFloorSteps",
       [&](std::size_t step) { keyFileFloorSteps.appendWithFloorSteps(step, sync); },
       {}});

  std::vector<double> pairedToFloor;
  std::size_t step = 0;
  bool sameBytes = true;
  for (auto _ : state) {
    double total = 0;
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& contender = contenders[(step + k) % contenders.size()];
      const auto start = std::chrono::steady_clock::now();
      contender.append(step);
      const std::chrono::duration<double, std::micro> took =
          std::chrono::steady_clock::now() - start;
      contender.microseconds.push_back(took.count());
      total += took.count();
    }
    pairedToFloor.push_back(contenders[0].microseconds.back() / contenders[1].microseconds.back());
    state.SetIterationTime(total / 1e6);
    // The first round of samples proves that ours and the floor write the very same bytes.
    if (step < sampleCount) {
      sameBytes = sameBytes && readWholeFile(ours.path()) == listAfter(step) &&
                  readWholeFile(floor.path()) == listAfter(step);
    }
    ++step;
  }
  if (!ours.allWell() || !keyFile.allWell() || !keyFileFloorSteps.allWell() || !floor.allWell()) {
    state.SkipWithError("an append failed");
  }
  if (!sameBytes) state.SkipWithError("ours and the floor wrote different bytes");

  const double ourMedian = median(contenders[0].microseconds);
  for (const Contender& contender : contenders) {
    const double each = median(contender.microseconds);
    state.counters[std::string(contender.name) + "_us"] = each;
    if (&contender != &contenders[0]) {
      state.counters[std::string("x_") + contender.name] = ourMedian / each;
    }
  }
  state.counters["x_floor_paired"] = median(pairedToFloor);
  state.counters["bytes"] = static_cast<double>(readWholeFile(ours.path()).size());
  state.counters["gkeyfile_bytes"] = static_cast<double>(readWholeFile(keyFile.path()).size());
}

// The system calls of one steady append, counted in the durable file layer's table, through
// which every file system call of reading and writing the list goes. The floor makes eight:
// open, write, fsync, close, rename, and open, fsync, close of the directory.
void AppendSystemCalls(benchmark::State& state) {
  PelgrinAppender list;
  std::size_t step = 0;
  for (; step < sampleCount; ++step) list.append(step);  // past the first append's extra work
  const host::durable::SystemCallCount count;
  for (auto _ : state) list.append(step++);
  for (const auto& [name, calls] : count.byKind()) {
    state.counters[name] = perIteration(static_cast<double>(calls));
  }
  state.counters["calls/op"] = perIteration(static_cast<double>(count.total()));
  if (!list.allWell()) state.SkipWithError("an append failed or did not notify");
}

}  // namespace

void registerAppendBenchmarks() {
  // Real time, also for deciding how long to run: an append mostly waits for the disk.
  const auto onDisk = [](benchmark::internal::Benchmark* b, double seconds) {
    b->UseRealTime()->MinTime(seconds);
  };
  onDisk(benchmark::RegisterBenchmark("Append/Pelgrin", AppendPelgrin, true), 0.5);
  onDisk(benchmark::RegisterBenchmark("Append/Pelgrin/noFsync", AppendPelgrin, false), 0.3);
  onDisk(benchmark::RegisterBenchmark("Append/GKeyFile", AppendKeyFileSave), 0.5);
  onDisk(benchmark::RegisterBenchmark("Append/GKeyFile/floorSteps", AppendKeyFileFloorSteps, true),
         0.5);
  onDisk(benchmark::RegisterBenchmark("Append/GKeyFile/floorSteps/noFsync", AppendKeyFileFloorSteps,
                                      false),
         0.3);
  onDisk(benchmark::RegisterBenchmark("Append/Floor", AppendFloor, true), 0.5);
  onDisk(benchmark::RegisterBenchmark("Append/Floor/noFsync", AppendFloor, false), 0.3);
  benchmark::RegisterBenchmark("Append/SystemCalls", AppendSystemCalls)->Iterations(64);
  benchmark::RegisterBenchmark("Append/Interleaved", AppendInterleaved, true)
      ->UseManualTime()
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("Append/Interleaved/noFsync", AppendInterleaved, false)
      ->UseManualTime()
      ->MinTime(1.0);
}

}  // namespace bench
