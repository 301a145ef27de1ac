// The list file itself: loading the nine-entry list and reading every key, against GKeyFile and
// SimpleIni doing the same, alone and in interleaved rounds; and recording a document into a
// group of 1,000 to 100,000 keys, which loads it and trims it to nine. How loading alone grows
// with the file: scale_bench.cpp.
// The char classes keep UTF-8 bytes as they are: no wide-character converter is needed. Debian's
// libsimpleini holds the compiled classes.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/glib_support.h"
#include "bench/support.h"
#include "hostplatform/host_control.h"
#include "platform/byte_string.h"
#include "platform/config_file.h"

namespace bench {
namespace {

using SimpleIni = CSimpleIniCaseA;  // keys are case-sensitive, as ours are

// A list file of the given text in a scratch directory.
class ListFile {
 public:
  explicit ListFile(std::string_view text) { writeWholeFile(path_, text); }
  const std::string& path() const noexcept { return path_; }

 private:
  ScratchDirectory directory_;
  const std::string path_ = directory_ / listFileName;
};

// --- Load the list and read every key -----------------------------------------------------------

// Each loads the list at `path` and reads every key and value of the group, in order; each gives
// the number of keys read.
std::size_t readListPelgrin(const platform::ByteString& path) {
  const platform::ByteString group(listGroup);
  platform::ConfigFile file;
  file.open(path);
  file.selectGroup(group);
  const std::uint16_t count = file.keyCount();
  for (std::uint16_t i = 0; i < count; ++i) {
    platform::ByteString key = file.keyName(i);
    platform::ByteString value = file.value(i);
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(value);
  }
  return count;
}

std::size_t readListKeyFile(const std::string& path) {
  const KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return 0;
  gsize count = 0;
  const StringVector keys(g_key_file_get_keys(file.get(), listGroup, &count, nullptr));
  for (gsize i = 0; i < count; ++i) {
    const OwnedText value(g_key_file_get_string(file.get(), listGroup, keys.get()[i], nullptr));
    benchmark::DoNotOptimize(value.get());
  }
  return count;
}

std::size_t readListSimpleIni(const std::string& path) {
  SimpleIni file(true);
  if (file.LoadFile(path.c_str()) < 0) return 0;
  SimpleIni::TNamesDepend keys;
  file.GetAllKeys(listGroup, keys);
  keys.sort(SimpleIni::Entry::LoadOrder());  // positions count, as in our list
  for (const SimpleIni::Entry& key : keys) {
    const char* value = file.GetValue(listGroup, key.pItem);
    benchmark::DoNotOptimize(value);
  }
  return keys.size();
}

template <class Read>
void ReadList(benchmark::State& state, Read read) {
  const ListFile list(initialList());
  const std::string& path = list.path();
  std::size_t keys = 0;
  AllocationMeter meter(state);
  for (auto _ : state) keys += read(path);
  meter.report();
  if (keys != state.iterations() * listLimit) state.SkipWithError("read the wrong number");
}

void ReadListPelgrin(benchmark::State& state) {
  const ListFile list(initialList());
  const platform::ByteString path(list.path());
  std::size_t keys = 0;
  AllocationMeter meter(state);
  for (auto _ : state) keys += readListPelgrin(path);
  meter.report();
  if (keys != state.iterations() * listLimit) state.SkipWithError("read the wrong number");
}

// One iteration is one round: a batch of reads by each contender, in rotating order, each
// batch timed alone. Reports the medians of the per-round ratios of our time to each other's.
void ReadListInterleaved(benchmark::State& state) {
  constexpr std::size_t batch = 500;
  const ListFile list(initialList());
  const platform::ByteString ourPath(list.path());
  const std::string& path = list.path();
  const std::array<std::function<std::size_t()>, 3> readers = {
      [&] { return readListPelgrin(ourPath); }, [&] { return readListKeyFile(path); },
      [&] { return readListSimpleIni(path); }};
  std::vector<double> toKeyFile, toSimpleIni, ours;
  std::size_t round = 0;
  bool allRead = true;
  for (auto _ : state) {
    std::array<double, 3> seconds{};
    for (std::size_t k = 0; k < readers.size(); ++k) {
      const std::size_t which = (round + k) % readers.size();
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < batch; ++i) allRead = allRead && readers[which]() == listLimit;
      seconds[which] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ours.push_back(seconds[0] / batch * 1e6);
    toKeyFile.push_back(seconds[0] / seconds[1]);
    toSimpleIni.push_back(seconds[0] / seconds[2]);
    ++round;
  }
  if (!allRead) state.SkipWithError("read the wrong number");
  state.counters["pelgrin_us"] = median(ours);
  state.counters["x_gkeyfile"] = median(toKeyFile);
  state.counters["x_simpleini"] = median(toSimpleIni);
}

// --- Large groups -------------------------------------------------------------------------------

std::size_t keysOf(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// Recording a document into a list of N keys, as a host does it with no other content alive: the
// content it makes opens and reads the list, "appendEntry" writes, trims and flushes it, and
// releasing the content closes it. fsync is off here so that the figures show our code's growth,
// not the disk's. The file is put back to N keys, untimed, before every iteration.
void LoadAndTrimLargePelgrin(benchmark::State& state) {
  const std::string text = largeList(keysOf(state));
  ScratchDirectory directory;
  const std::string path = directory / listFileName;
  host::useSettingsDirectory(directory.path());
  const host::FailureScope failures;
  const FsyncOff noSync;
  const platform::WideString url(folderUrl);
  const platform::WideString appendCommand(u"appendEntry");
  const platform::AnyValue argument = appendArgument(sampleTitle(0), sampleCommand(0));
  const platform::AnyValue nothing;
  const platform::ObjectRef noListener;

  AllocationMeter meter(state);
  for (auto _ : state) {
    meter.pause();
    writeWholeFile(path, text);
    meter.resume();
    const platform::ObjectRef content = boundContent(url);
    commandsOf(content)->runCommand(appendCommand, argument, noListener);
  }
  meter.report();

  host::useNoSettings();
  if (failures.firstFailure()) state.SkipWithError("a flush failed");
}

}  // namespace

void registerListFileBenchmarks() {
  const auto repeated = [](benchmark::internal::Benchmark* b) {
    b->MinTime(0.2)->Repetitions(3)->DisplayAggregatesOnly(true);
  };
  repeated(benchmark::RegisterBenchmark("ListRead/Pelgrin", ReadListPelgrin));
  repeated(benchmark::RegisterBenchmark("ListRead/GKeyFile", ReadList<decltype(&readListKeyFile)>,
                                        &readListKeyFile));
  repeated(benchmark::RegisterBenchmark(
      "ListRead/SimpleIni", ReadList<decltype(&readListSimpleIni)>, &readListSimpleIni));
  benchmark::RegisterBenchmark("ListRead/Interleaved", ReadListInterleaved)->Iterations(15);

  benchmark::RegisterBenchmark("Large/LoadTrim/Pelgrin", LoadAndTrimLargePelgrin)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(65535)
      ->Arg(100000)
      ->MinTime(0.3);
}

}  // namespace bench
