// Shared pieces of the benchmarks; see support.h.
#include "bench/support.h"

#include <dlfcn.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bench/heap_count.h"
#include "platform/module_exports.h"
#include "platform/service_directory.h"
#include "platform/types.h"
#include "platform/value_array.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

std::string chosenDirectory;
bool madeDirectory = false;
void* moduleHandle = nullptr;

std::string makeTemporaryDirectory(const std::string& parent, const char* prefix) {
  std::string pattern = parent + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a directory under " + parent);
  }
  return pattern;
}

std::string twoDigits(std::size_t i) {
  char text[8];
  std::snprintf(text, sizeof text, "%02zu", i);
  return text;
}

}  // namespace

// --- Files --------------------------------------------------------------------------------------

const std::string& workDirectory() {
  return chosenDirectory;
}

void chooseWorkDirectory() {
  if (const char* given = std::getenv("PELGRIN_BENCH_DIR"); given != nullptr && *given != 0) {
    fs::create_directories(given);
    chosenDirectory = makeTemporaryDirectory(fs::absolute(given).string(), "pelgrin-bench");
  } else {
    chosenDirectory = makeTemporaryDirectory(fs::temp_directory_path().string(), "pelgrin-bench");
  }
  madeDirectory = true;
}

void removeWorkDirectory() noexcept {
  if (!madeDirectory) return;
  std::error_code ignored;
  fs::remove_all(chosenDirectory, ignored);
}

ScratchDirectory::ScratchDirectory() : path_(makeTemporaryDirectory(workDirectory(), "case")) {}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void writeWholeFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- Sample documents ---------------------------------------------------------------------------

std::string sampleTitle(std::size_t i) {
  return "Quarterly report " + twoDigits(i);
}

std::string sampleCommand(std::size_t i) {
  return "file:///home/ada/documents/report-" + twoDigits(i) + ".odt";
}

std::string listAfter(std::size_t step) {
  std::string text = "[" + std::string(listGroup) + "]\n";
  const std::size_t newest = step % sampleCount;
  for (std::size_t back = listLimit; back-- > 0;) {
    const std::size_t i = (newest + sampleCount - back) % sampleCount;
    text += sampleTitle(i) + "=" + sampleCommand(i) + "\n";
  }
  return text;
}

std::string largeList(std::size_t keys) {
  std::string text = "[" + std::string(listGroup) + "]\n";
  text.reserve(keys * 64);
  char line[128];
  for (std::size_t i = 0; i < keys; ++i) {
    std::snprintf(line, sizeof line, "Document %06zu=file:///home/ada/archive/document-%06zu.odt\n",
                  i, i);
    text += line;
  }
  return text;
}

// --- The module as a host reaches it ------------------------------------------------------------

void loadModule() {
  moduleHandle = ::dlopen(PELGRIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (moduleHandle == nullptr) throw std::runtime_error(::dlerror());
  auto init =
      reinterpret_cast<platform::InitFunction>(::dlsym(moduleHandle, platform::initFunctionName));
  if (init == nullptr) throw std::runtime_error("libpelgrin.so exports no InitPelgrin");
  init();
}

void unloadModule() noexcept {
  if (moduleHandle != nullptr) ::dlclose(moduleHandle);
  moduleHandle = nullptr;
}

platform::ObjectRef createContent() {
  return platform::createInstanceByName(serviceName);
}

platform::ObjectRef boundContent(const platform::WideString& url) {
  platform::ObjectRef content = createContent();
  if (content) {
    interfaceOf<platform::ContentAccess>(content, platform::contentAccessId())->attachUrl(0, url);
  }
  return content;
}

platform::AnyValue appendArgument(const std::string& title, const std::string& command) {
  const platform::TypeRef string = platform::typeRefOf(platform::stringType());
  return platform::AnyValue::ofArray(platform::ValueArray(
      string, {platform::AnyValue::ofString(platform::WideString(platform::fromUtf8(title))),
               platform::AnyValue::ofString(platform::WideString(platform::fromUtf8(command)))}));
}

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

// --- Allocations --------------------------------------------------------------------------------

Allocations Allocations::now() noexcept {
  const host::AllocationStats host = host::allocationStats();
  const NewCount news = newCount();
  return Allocations{
      static_cast<double>(host.allocations),   static_cast<double>(host.bytes),
      static_cast<double>(news.calls),         static_cast<double>(news.bytes),
      static_cast<double>(benchMallocCalls()), static_cast<double>(benchMallocBytes())};
}

Allocations Allocations::operator-(const Allocations& other) const noexcept {
  return Allocations{host - other.host,       hostBytes - other.hostBytes,
                     news - other.news,       newBytes - other.newBytes,
                     mallocs - other.mallocs, mallocBytes - other.mallocBytes};
}

Allocations& Allocations::operator+=(const Allocations& other) noexcept {
  host += other.host;
  hostBytes += other.hostBytes;
  news += other.news;
  newBytes += other.newBytes;
  mallocs += other.mallocs;
  mallocBytes += other.mallocBytes;
  return *this;
}

void AllocationMeter::pause() {
  state_.PauseTiming();
  pausedAt_ = Allocations::now();
}

void AllocationMeter::resume() {
  excluded_ += Allocations::now() - pausedAt_;
  state_.ResumeTiming();
}

void AllocationMeter::report() {
  const Allocations made = Allocations::now() - started_ - excluded_;
  state_.counters["host/op"] = perIteration(made.host);
  state_.counters["hostB/op"] = perIteration(made.hostBytes);
  state_.counters["new/op"] = perIteration(made.news);
  state_.counters["newB/op"] = perIteration(made.newBytes);
  state_.counters["malloc/op"] = perIteration(made.mallocs);
  state_.counters["mallocB/op"] = perIteration(made.mallocBytes);
}

}  // namespace bench
