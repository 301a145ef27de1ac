// The list file itself: loading the nine-entry list and reading every key, against GKeyFile and
// SimpleIni doing the same; loading groups of 1,000 to 100,000 keys; and recording a document
// into such a group, which loads it and trims it to nine, to show how cost grows with the file.
// The char classes keep UTF-8 bytes as they are: no wide-character converter is needed. Debian's
// libsimpleini holds the compiled classes.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <string>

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

void ReadListPelgrin(benchmark::State& state) {
  const ListFile list(initialList());
  const platform::ByteString path(list.path());
  const platform::ByteString group(listGroup);
  std::size_t read = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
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
    read += count;
  }
  meter.report();
  if (read != state.iterations() * listLimit) state.SkipWithError("read the wrong number");
}

void ReadListKeyFile(benchmark::State& state) {
  const ListFile list(initialList());
  std::size_t read = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
    const KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), list.path().c_str(), G_KEY_FILE_NONE, nullptr)) {
      state.SkipWithError("GKeyFile could not load");
      break;
    }
    gsize count = 0;
    const StringVector keys(g_key_file_get_keys(file.get(), listGroup, &count, nullptr));
    for (gsize i = 0; i < count; ++i) {
      const OwnedText value(g_key_file_get_string(file.get(), listGroup, keys.get()[i], nullptr));
      benchmark::DoNotOptimize(value.get());
    }
    read += count;
  }
  meter.report();
  if (read != state.iterations() * listLimit) state.SkipWithError("read the wrong number");
}

void ReadListSimpleIni(benchmark::State& state) {
  const ListFile list(initialList());
  std::size_t read = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
    SimpleIni file(true);
    if (file.LoadFile(list.path().c_str()) < 0) {
      state.SkipWithError("SimpleIni could not load");
      break;
    }
    SimpleIni::TNamesDepend keys;
    file.GetAllKeys(listGroup, keys);
    keys.sort(SimpleIni::Entry::LoadOrder());  // positions count, as in our list
    for (const SimpleIni::Entry& key : keys) {
      const char* value = file.GetValue(listGroup, key.pItem);
      benchmark::DoNotOptimize(value);
    }
    read += keys.size();
  }
  meter.report();
  if (read != state.iterations() * listLimit) state.SkipWithError("read the wrong number");
}

// --- Large groups -------------------------------------------------------------------------------

std::size_t keysOf(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// Loads the file and counts the group's keys.
void LoadLargePelgrin(benchmark::State& state) {
  const ListFile list(largeList(keysOf(state)));
  const platform::ByteString path(list.path());
  const platform::ByteString group(listGroup);
  std::uint16_t count = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
    platform::ConfigFile file;
    file.open(path);
    file.selectGroup(group);
    count = file.keyCount();
    benchmark::DoNotOptimize(count);
  }
  meter.report();
  state.SetComplexityN(state.range(0));
  if (count != std::min<std::size_t>(keysOf(state), 0xFFFF)) state.SkipWithError("wrong count");
}

void LoadLargeKeyFile(benchmark::State& state) {
  const ListFile list(largeList(keysOf(state)));
  gsize count = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
    const KeyFile file(g_key_file_new());
    g_key_file_load_from_file(file.get(), list.path().c_str(), G_KEY_FILE_NONE, nullptr);
    const StringVector keys(g_key_file_get_keys(file.get(), listGroup, &count, nullptr));
    benchmark::DoNotOptimize(keys.get());
  }
  meter.report();
  state.SetComplexityN(state.range(0));
  if (count != keysOf(state)) state.SkipWithError("wrong count");
}

void LoadLargeSimpleIni(benchmark::State& state) {
  const ListFile list(largeList(keysOf(state)));
  int count = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
    SimpleIni file(true);
    file.LoadFile(list.path().c_str());
    count = file.GetSectionSize(listGroup);
    benchmark::DoNotOptimize(count);
  }
  meter.report();
  state.SetComplexityN(state.range(0));
  if (static_cast<std::size_t>(count) != keysOf(state)) state.SkipWithError("wrong count");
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
  state.SetComplexityN(state.range(0));

  host::useNoSettings();
  if (failures.firstFailure()) state.SkipWithError("a flush failed");
}

}  // namespace

void registerListFileBenchmarks() {
  const auto repeated = [](benchmark::internal::Benchmark* b) {
    b->MinTime(0.2)->Repetitions(3)->DisplayAggregatesOnly(true);
  };
  repeated(benchmark::RegisterBenchmark("ListRead/Pelgrin", ReadListPelgrin));
  repeated(benchmark::RegisterBenchmark("ListRead/GKeyFile", ReadListKeyFile));
  repeated(benchmark::RegisterBenchmark("ListRead/SimpleIni", ReadListSimpleIni));

  const auto sizes = [](benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.3)->Complexity(benchmark::oAuto);
  };
  sizes(benchmark::RegisterBenchmark("Large/Load/Pelgrin", LoadLargePelgrin));
  sizes(benchmark::RegisterBenchmark("Large/Load/GKeyFile", LoadLargeKeyFile));
  sizes(benchmark::RegisterBenchmark("Large/Load/SimpleIni", LoadLargeSimpleIni));
  benchmark::RegisterBenchmark("Large/LoadTrim/Pelgrin", LoadAndTrimLargePelgrin)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(65535)
      ->Arg(100000)
      ->MinTime(0.3)
      ->Complexity(benchmark::oAuto);
}

}  // namespace bench
