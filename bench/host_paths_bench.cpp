// The host's everyday paths through the module's public interfaces: making contents and binding
// them, opening the folder and reading its entries, single property reads, the property catalog
// and interface lookup. The list holds nine entries throughout.
#include <array>
#include <string>

#include "bench/benchmarks.h"
#include "bench/support.h"
#include "hostplatform/host_control.h"

namespace bench {
namespace {

// The seven properties every content answers, and the four a host's menu shows for an entry.
const std::array<platform::WideString, 7>& allPropertyNames() {
  static const std::array<platform::WideString, 7> names = {
      u"ContentType", u"HasDocuments", u"HasFolder",  u"IsDocument",
      u"IsFolder",    u"Title",        u"userCommand"};
  return names;
}
const std::array<platform::WideString, 4>& entryPropertyNames() {
  static const std::array<platform::WideString, 4> names = {u"Title", u"IsDocument", u"ContentType",
                                                            u"userCommand"};
  return names;
}

platform::WideString entryUrl(std::u16string_view position) {
  std::u16string url(folderUrl);
  url += u'/';
  url += position;
  return platform::WideString(url);
}

// A list directory holding the nine-entry list, offered as the host's settings for as long as
// it lives.
class NineEntryList {
 public:
  NineEntryList() {
    writeWholeFile(directory_ / listFileName, initialList());
    host::useSettingsDirectory(directory_.path());
  }
  NineEntryList(const NineEntryList&) = delete;
  NineEntryList& operator=(const NineEntryList&) = delete;
  ~NineEntryList() { host::useNoSettings(); }

 private:
  ScratchDirectory directory_;
};

// A content and its folder: the host keeps its menu's folder content, so the list stays open.
struct OpenFolder {
  NineEntryList list;
  platform::ObjectRef folder = boundContent(platform::WideString(folderUrl));
};

void CreateAndBindFolder(benchmark::State& state) {
  OpenFolder open;
  const platform::WideString url(folderUrl);
  AllocationMeter meter(state);
  for (auto _ : state) {
    platform::ObjectRef content = boundContent(url);
    benchmark::DoNotOptimize(content.get());
  }
  meter.report();
}

// The same with no other content alive: the first content opens and reads the list file, and
// the last one to go closes it.
void CreateAndBindFolderFirstContent(benchmark::State& state) {
  NineEntryList list;
  const platform::WideString url(folderUrl);
  AllocationMeter meter(state);
  for (auto _ : state) {
    platform::ObjectRef content = boundContent(url);
    benchmark::DoNotOptimize(content.get());
  }
  meter.report();
}

// "open" on the folder, then a content for every child it reports, bound and read for the four
// properties a menu shows. One iteration is the whole folder of nine.
void OpenFolderAndReadEntries(benchmark::State& state) {
  OpenFolder open;
  platform::CommandAccess* commands = commandsOf(open.folder);
  const host::Made<ChildCollector> collector =
      host::make<ChildCollector, platform::CommandListener>();
  collector.object->children.reserve(listLimit);
  const platform::WideString openCommand(u"open");
  const platform::AnyValue noArgument;
  std::size_t entriesRead = 0;
  AllocationMeter meter(state);
  for (auto _ : state) {
    collector.object->children.clear();
    commands->runCommand(openCommand, noArgument, collector.ref);
    for (const platform::WideString& child : collector.object->children) {
      const platform::ObjectRef entry = boundContent(entryUrl(child.view()));
      platform::PropertyAccess* properties = propertiesOf(entry);
      for (const platform::WideString& name : entryPropertyNames()) {
        platform::AnyValue value = properties->propertyValue(name);
        benchmark::DoNotOptimize(value);
      }
      ++entriesRead;
    }
  }
  meter.report();
  if (entriesRead != state.iterations() * listLimit) state.SkipWithError("open missed entries");
  state.counters["entries/op"] = perIteration(static_cast<double>(entriesRead));
}

// Reads the seven properties of one bound content. Beside the usual counters it reports how
// many of the allocations are the returned values' own (counted by copying each value, which
// makes exactly what the value holds) and how many are spent on the way (extra*).
void ReadSevenProperties(benchmark::State& state, std::u16string_view url) {
  OpenFolder open;
  const platform::ObjectRef content = boundContent(platform::WideString(url));
  platform::PropertyAccess* properties = propertiesOf(content);
  const auto& names = allPropertyNames();
  AllocationMeter meter(state);
  for (auto _ : state) {
    for (const platform::WideString& name : names) {
      platform::AnyValue value = properties->propertyValue(name);
      benchmark::DoNotOptimize(value);
    }
  }
  meter.report();

  std::array<platform::AnyValue, 7> values;
  const Allocations beforeReads = Allocations::now();
  for (std::size_t i = 0; i < names.size(); ++i) values[i] = properties->propertyValue(names[i]);
  const Allocations reads = Allocations::now() - beforeReads;
  const Allocations beforeCopies = Allocations::now();
  std::array<platform::AnyValue, 7> copies = values;
  const Allocations valuesOwn = Allocations::now() - beforeCopies;
  benchmark::DoNotOptimize(copies);
  state.counters["valueNew"] = valuesOwn.news + valuesOwn.host;
  state.counters["extraNew"] = (reads.news + reads.host) - (valuesOwn.news + valuesOwn.host);
  state.counters["extraMalloc"] = reads.mallocs - valuesOwn.mallocs;
}

void PropertyValue(benchmark::State& state, std::u16string_view url, std::u16string_view name) {
  OpenFolder open;
  const platform::ObjectRef content = boundContent(platform::WideString(url));
  platform::PropertyAccess* properties = propertiesOf(content);
  const platform::WideString propertyName(name);
  AllocationMeter meter(state);
  for (auto _ : state) {
    platform::AnyValue value = properties->propertyValue(propertyName);
    benchmark::DoNotOptimize(value);
  }
  meter.report();
}

void CatalogAllProperties(benchmark::State& state) {
  OpenFolder open;
  const platform::ObjectRef catalog = propertiesOf(open.folder)->propertyCatalog();
  platform::PropertyCatalog* descriptions = catalog.as<platform::PropertyCatalog>();
  AllocationMeter meter(state);
  for (auto _ : state) {
    platform::ValueArray all = descriptions->allProperties();
    benchmark::DoNotOptimize(all);
  }
  meter.report();
}

// The catalog as a host gets it each time: asked of the content, read whole, released.
void NewCatalogAllProperties(benchmark::State& state) {
  OpenFolder open;
  platform::PropertyAccess* properties = propertiesOf(open.folder);
  AllocationMeter meter(state);
  for (auto _ : state) {
    const platform::ObjectRef catalog = properties->propertyCatalog();
    platform::ValueArray all = catalog.as<platform::PropertyCatalog>()->allProperties();
    benchmark::DoNotOptimize(all);
  }
  meter.report();
}

// findInterface into a reference the host keeps, as ObjectRef::query does.
void FindInterface(benchmark::State& state, platform::InterfaceId (*id)()) {
  OpenFolder open;
  platform::Interface* content = open.folder.get();
  const platform::InterfaceId wanted = id();
  platform::ObjectRef result;
  AllocationMeter meter(state);
  for (auto _ : state) {
    content->findInterface(wanted, result);
    benchmark::DoNotOptimize(result.get());
  }
  meter.report();
}

platform::InterfaceId propertyAccessId() noexcept {
  return platform::PropertyAccess::id;
}
platform::InterfaceId unknownId() noexcept {
  return 99;
}

}  // namespace

void registerHostPathBenchmarks() {
  const auto quick = [](benchmark::internal::Benchmark* b) {
    b->MinTime(0.2)->Repetitions(3)->DisplayAggregatesOnly(true);
  };
  quick(benchmark::RegisterBenchmark("Host/CreateBindFolder", CreateAndBindFolder));
  quick(benchmark::RegisterBenchmark("Host/CreateBindFolder/FirstContent",
                                     CreateAndBindFolderFirstContent));
  quick(benchmark::RegisterBenchmark("Host/OpenFolderReadEntries", OpenFolderAndReadEntries));
  quick(benchmark::RegisterBenchmark("Host/ReadSevenProperties/Entry", ReadSevenProperties,
                                     u".component:Pelgrin/4"));
  quick(benchmark::RegisterBenchmark("Host/ReadSevenProperties/Folder", ReadSevenProperties,
                                     folderUrl));
  quick(benchmark::RegisterBenchmark("Host/PropertyValue/Entry/Title", PropertyValue,
                                     u".component:Pelgrin/4", u"Title"));
  quick(benchmark::RegisterBenchmark("Host/PropertyValue/Entry/IsDocument", PropertyValue,
                                     u".component:Pelgrin/4", u"IsDocument"));
  quick(benchmark::RegisterBenchmark("Host/PropertyValue/Folder/Title", PropertyValue, folderUrl,
                                     u"Title"));
  quick(benchmark::RegisterBenchmark("Host/Catalog/AllProperties", CatalogAllProperties));
  quick(benchmark::RegisterBenchmark("Host/Catalog/NewAndAllProperties", NewCatalogAllProperties));
  quick(benchmark::RegisterBenchmark("Host/FindInterface/PropertyAccess", FindInterface,
                                     &propertyAccessId));
  quick(benchmark::RegisterBenchmark("Host/FindInterface/ContentAccess", FindInterface,
                                     &platform::contentAccessId));
  quick(benchmark::RegisterBenchmark("Host/FindInterface/Unknown", FindInterface, &unknownId));
}

}  // namespace bench
