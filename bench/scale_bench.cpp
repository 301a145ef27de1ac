// How the list file scales: groups of ten to a million keys, and a file of 100 MB holding many
// groups. For each, ours (ConfigFile), GKeyFile and SimpleIni load the same file and count one
// group's keys, then free what they loaded; each round runs every contender once, in rotating
// order, and gives the time to load, the time to free and the heap's peak while loading. Ratios
// are taken within each round and reported as medians, so that a busy machine slows every
// contender of a round alike.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/glib_support.h"
#include "bench/heap_count.h"
#include "bench/support.h"
#include "platform/byte_string.h"
#include "platform/config_file.h"

namespace bench {
namespace {

using SimpleIni = CSimpleIniCaseA;
using Clock = std::chrono::steady_clock;

// A file of groups of `keysPerGroup` keys each, of about `bytes` bytes; the group counted is
// the list's group, which stands last.
std::string manyGroups(std::size_t bytes, std::size_t keysPerGroup) {
  std::string text;
  text.reserve(bytes + 4096);
  char line[128];
  std::size_t key = 0;
  for (std::size_t group = 0; text.size() < bytes; ++group) {
    std::snprintf(line, sizeof line, "[Group %07zu]\n", group);
    text += line;
    for (std::size_t i = 0; i < keysPerGroup; ++i, ++key) {
      std::snprintf(line, sizeof line,
                    "Document %08zu=file:///home/ada/archive/document-%08zu.odt\n", key, key);
      text += line;
    }
  }
  return text + largeList(keysPerGroup);
}

// One contender: load(path) keeps what it loaded and gives the group's key count; release()
// frees it.
struct Contender {
  const char* name;
  std::function<std::size_t(const std::string& path)> load;
  std::function<void()> release;
};

std::vector<Contender> contenders() {
  // Each keeps its one loaded file here between load and release.
  static std::unique_ptr<platform::ConfigFile> ours;
  static KeyFile keyFile;
  static std::unique_ptr<SimpleIni> simpleIni;
  const platform::ByteString group(listGroup);
  return {
      {"pelgrin",
       [group](const std::string& path) -> std::size_t {
         ours = std::make_unique<platform::ConfigFile>();
         ours->open(platform::ByteString(path));
         ours->selectGroup(group);
         return ours->keyCount();
       },
       [] { ours.reset(); }},
      {"gkeyfile",
       [](const std::string& path) -> std::size_t {
         keyFile.reset(g_key_file_new());
         g_key_file_load_from_file(keyFile.get(), path.c_str(), G_KEY_FILE_NONE, nullptr);
         gsize count = 0;
         const StringVector keys(g_key_file_get_keys(keyFile.get(), listGroup, &count, nullptr));
         return count;
       },
       [] { keyFile.reset(); }},
      {"simpleini",
       [](const std::string& path) -> std::size_t {
         simpleIni = std::make_unique<SimpleIni>(true);
         simpleIni->LoadFile(path.c_str());
         return static_cast<std::size_t>(simpleIni->GetSectionSize(listGroup));
       },
       [] { simpleIni.reset(); }},
  };
}

struct RoundFigures {
  double loadSeconds = 0;  // per load
  double freeSeconds = 0;  // per free
  double peakBytes = 0;    // the heap's rise while loading, over what it held before
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Loads and frees `repetitions` times, timing each step; then once more for the heap's peak.
RoundFigures measure(const Contender& contender, const std::string& path, std::size_t repetitions,
                     std::size_t expectedKeys, bool& allRead) {
  RoundFigures figures;
  for (std::size_t i = 0; i < repetitions; ++i) {
    const Clock::time_point loading = Clock::now();
    const std::size_t keys = contender.load(path);
    figures.loadSeconds += secondsSince(loading);
    allRead = allRead && keys == expectedKeys;
    const Clock::time_point freeing = Clock::now();
    contender.release();
    figures.freeSeconds += secondsSince(freeing);
  }
  figures.loadSeconds /= static_cast<double>(repetitions);
  figures.freeSeconds /= static_cast<double>(repetitions);
  const unsigned long long before = benchHeapLive();
  benchResetHeapPeak();
  contender.load(path);
  figures.peakBytes = static_cast<double>(benchHeapPeak() - before);
  contender.release();
  return figures;
}

// One iteration is one round of every contender. Counters: per contender the medians of
// <name>_load_us, <name>_free_us and <name>_peak_B_per_key; and the medians of the per-round
// ratios x_load_<name> (ours / theirs), x_peak_<name> and our free / load.
void Scale(benchmark::State& state, const std::function<std::string()>& makeText,
           std::size_t keysCounted) {
  ScratchDirectory directory;
  const std::string path = directory / listFileName;
  std::size_t keysInFile = 0;
  {
    const std::string text = makeText();
    writeWholeFile(path, text);
    // Every line but a group's header holds a key.
    keysInFile = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') -
                                          std::count(text.begin(), text.end(), '['));
  }
  // Enough loads per round that even the smallest file takes some milliseconds.
  const std::size_t repetitions = std::max<std::size_t>(1, 50000 / keysInFile);
  const std::vector<Contender> all = contenders();
  const std::size_t expected = std::min<std::size_t>(keysCounted, 0xFFFF);

  std::vector<std::vector<RoundFigures>> rounds(all.size());
  std::vector<std::vector<double>> loadRatios(all.size());
  std::vector<std::vector<double>> peakRatios(all.size());
  std::vector<double> freeToLoad;
  bool allRead = true;
  std::size_t round = 0;
  for (auto _ : state) {
    std::vector<RoundFigures> figures(all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::size_t which = (round + k) % all.size();
      const bool limited = which == 0;  // ours counts at most 0xFFFF keys
      bool read = true;
      figures[which] =
          measure(all[which], path, repetitions, limited ? expected : keysCounted, read);
      allRead = allRead && read;
    }
    for (std::size_t which = 0; which < all.size(); ++which) {
      rounds[which].push_back(figures[which]);
      loadRatios[which].push_back(figures[0].loadSeconds / figures[which].loadSeconds);
      peakRatios[which].push_back(figures[0].peakBytes / figures[which].peakBytes);
    }
    freeToLoad.push_back(figures[0].freeSeconds / figures[0].loadSeconds);
    ++round;
  }
  if (!allRead) state.SkipWithError("a contender read the wrong number of keys");

  const auto keys = static_cast<double>(keysInFile);
  for (std::size_t which = 0; which < all.size(); ++which) {
    std::vector<double> load, release, peak;
    for (const RoundFigures& figures : rounds[which]) {
      load.push_back(figures.loadSeconds * 1e6);
      release.push_back(figures.freeSeconds * 1e6);
      peak.push_back(figures.peakBytes / keys);
    }
    const std::string name = all[which].name;
    state.counters[name + "_load_us"] = median(load);
    state.counters[name + "_free_us"] = median(release);
    state.counters[name + "_peak_B_per_key"] = median(peak);
    if (which != 0) {
      state.counters["x_load_" + name] = median(loadRatios[which]);
      state.counters["x_peak_" + name] = median(peakRatios[which]);
    }
  }
  state.counters["x_free_to_load"] = median(freeToLoad);
  state.counters["keys"] = keys;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

}  // namespace

void registerScaleBenchmarks() {
  for (const std::size_t keys : {10, 100, 1000, 10000, 100000, 1000000}) {
    const std::function<std::string()> makeText = [keys] { return largeList(keys); };
    benchmark::RegisterBenchmark(("Scale/" + std::to_string(keys)).c_str(), Scale, makeText, keys)
        ->Iterations(keys < 1000000 ? 7 : 3)
        ->Unit(benchmark::kMillisecond);
  }
  // 100 MB of groups of ten keys: about 1.4 million keys in 140,000 groups.
  constexpr std::size_t keysPerGroup = 10;
  const std::function<std::string()> makeText = [] {
    return manyGroups(100'000'000, keysPerGroup);
  };
  benchmark::RegisterBenchmark("Scale/100MB", Scale, makeText, keysPerGroup)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
