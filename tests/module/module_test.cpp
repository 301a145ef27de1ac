// libpelgrin.so as a host uses it: loaded with dlopen, registered through InitPelgrin, contents
// created by service name through the service directory, and unloaded with dlclose.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "hostplatform/host_control.h"
#include "hostplatform/test_hooks.h"
#include "platform/content_interfaces.h"
#include "platform/memory.h"
#include "platform/module_exports.h"
#include "platform/service_directory.h"
#include "tests/support/heap.h"

namespace {

constexpr const char16_t* serviceName = u"velmora.startmenu.PelgrinComponent";

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override { load(); }
  void TearDown() override {
    pelgrin::testing::stopFailingNew();
    host::stopFailingAllocations();
    host::offerFactoryRegistry(true);
    unload();
  }

  void load() {
    handle = ::dlopen(PELGRIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    init = reinterpret_cast<platform::InitFunction>(::dlsym(handle, platform::initFunctionName));
    version =
        reinterpret_cast<platform::VersionFunction>(::dlsym(handle, platform::versionFunctionName));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(version, nullptr);
  }
  void unload() {
    if (handle != nullptr) ::dlclose(handle);
    handle = nullptr;
  }
  static bool stillLoaded() {
    void* again = ::dlopen(PELGRIN_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (again != nullptr) ::dlclose(again);
    return again != nullptr;
  }
  // How many blocks InitPelgrin took from the host allocator: one for a new factory.
  std::uint64_t allocationsOfInit() {
    const auto before = host::allocationStats().allocations;
    init();
    return host::allocationStats().allocations - before;
  }
  static std::string folderTitle(const platform::ObjectRef& content) {
    platform::ObjectRef binding = content.query(platform::contentAccessId());
    binding.as<platform::ContentAccess>()->attachUrl(0, u".component:Pelgrin");
    platform::ObjectRef properties = content.query(platform::PropertyAccess::id);
    const platform::AnyValue title =
        properties.as<platform::PropertyAccess>()->propertyValue(u"Title");
    return title.string() != nullptr ? platform::toUtf8(title.string()->view()) : "";
  }

  void* handle = nullptr;
  platform::InitFunction init = nullptr;
  platform::VersionFunction version = nullptr;
};

TEST_F(LoadedModule, ExportsAVersionRecordWithFixedFields) {
  platform::VersionRecord* first = version();
  platform::VersionRecord* second = version();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  const auto* bytes = reinterpret_cast<const char*>(first);
  EXPECT_STREQ(bytes + 0, "12:44:30");
  EXPECT_STREQ(bytes + 20, "Feb 26 1999");
  EXPECT_STREQ(bytes + 40, "514");
  EXPECT_EQ(bytes[45], 'd');
  EXPECT_EQ(std::memcmp(bytes + 46, "3426", 5), 0) << "the terminator is the record's last byte";
  EXPECT_EQ(std::memcmp(first, second, 9), 0);
  platform::freeMemory(first);
  platform::freeMemory(second);

  host::failAllocationsAfter(0);
  EXPECT_EQ(version(), nullptr);
}

TEST_F(LoadedModule, RegistersOnceAndCreatesContentsByServiceName) {
  EXPECT_EQ(allocationsOfInit(), 1u);
  EXPECT_EQ(allocationsOfInit(), 0u) << "a second call registers nothing";
  platform::ObjectRef content = platform::createInstanceByName(serviceName);
  ASSERT_TRUE(content);
  EXPECT_EQ(folderTitle(content), "Recent_Documents");
}

TEST_F(LoadedModule, WithoutARegistryNothingIsRegisteredUntilALaterCall) {
  host::offerFactoryRegistry(false);
  init();
  host::offerFactoryRegistry(true);
  EXPECT_EQ(allocationsOfInit(), 1u);
  EXPECT_TRUE(platform::createInstanceByName(serviceName));
}

// No memory for the factory, or for any name handed to the runtime, each allocation failing in
// turn: InitPelgrin registers nothing, and a later call registers.
TEST_F(LoadedModule, WithoutMemoryNothingIsRegisteredUntilALaterCall) {
  host::failAllocationsAfter(0);
  init();
  host::stopFailingAllocations();
  EXPECT_FALSE(platform::createInstanceByName(serviceName)) << "the factory could not be made";
  for (std::uint64_t successes = 0;; ++successes) {
    pelgrin::testing::failNewAfter(successes);
    init();
    pelgrin::testing::stopFailingNew();
    const bool registered = pelgrin::testing::failedNews() == 0;
    EXPECT_EQ(static_cast<bool>(platform::createInstanceByName(serviceName)), registered)
        << successes;
    if (registered) break;
  }
  EXPECT_EQ(allocationsOfInit(), 0u) << "registered once";
}

TEST_F(LoadedModule, UnloadingEndsItAndAFreshLoadStartsClean) {
  init();
  {
    platform::ObjectRef content = platform::createInstanceByName(serviceName);
    ASSERT_TRUE(content);
    ASSERT_NE(content.get()->findImplementation(nullptr), nullptr) << "builds the descriptor";
  }
  unload();
  EXPECT_FALSE(stillLoaded());
  EXPECT_FALSE(platform::createInstanceByName(serviceName)) << "the registration went with it";

  load();
  EXPECT_EQ(allocationsOfInit(), 1u) << "the registration flag starts clear";
  platform::ObjectRef content = platform::createInstanceByName(serviceName);
  ASSERT_TRUE(content);
  EXPECT_EQ(folderTitle(content), "Recent_Documents");
}

// No memory while the module loads: start-up leaves it inert, registering nothing, and it still
// unloads cleanly. Each allocation of start-up fails in turn, until a load makes none fail.
TEST_F(LoadedModule, StartingWithoutMemoryLeavesTheModuleInert) {
  unload();
  for (std::uint64_t successes = 0;; ++successes) {
    pelgrin::testing::failNewAfter(successes);
    load();
    pelgrin::testing::stopFailingNew();
    const bool started = pelgrin::testing::failedNews() == 0;
    EXPECT_EQ(allocationsOfInit(), started ? 1u : 0u) << successes;
    EXPECT_EQ(static_cast<bool>(platform::createInstanceByName(serviceName)), started) << successes;
    unload();
    if (started) {
      EXPECT_GT(successes, 0u) << "start-up allocates";
      break;
    }
  }
}

// No memory while the first content is made: whatever allocation fails, the content is not made
// or made whole, and the next one is made and works.
TEST_F(LoadedModule, CreatingWithoutMemoryLeavesTheModuleWorking) {
  for (std::uint64_t successes = 0;; ++successes) {
    init();
    bool failed = false;
    {
      const pelgrin::testing::FailingNew failing(successes);
      try {
        const platform::ObjectRef content = platform::createInstanceByName(serviceName);
        if (content) content.get()->findImplementation(nullptr);
      } catch (const std::bad_alloc&) {
      }
      failed = pelgrin::testing::failedNews() != 0;
    }
    {
      const platform::ObjectRef content = platform::createInstanceByName(serviceName);
      ASSERT_TRUE(content) << successes;
      EXPECT_NE(content.get()->findImplementation(nullptr), nullptr) << successes;
      EXPECT_EQ(folderTitle(content), "Recent_Documents") << successes;
    }
    if (!failed) {
      EXPECT_GT(successes, 0u) << "creating allocates";
      break;
    }
    unload();
    load();
  }
}

TEST_F(LoadedModule, UnloadsCleanlyWhenNoDescriptorWasEverBuilt) {
  unload();
  EXPECT_FALSE(stillLoaded());
  load();
}

}  // namespace
