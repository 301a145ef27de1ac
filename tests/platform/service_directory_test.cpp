// The service directory and factories: registration and replacement by name, instances by
// name, the registry switched off, and factories without memory or without a descriptor.
#include <gtest/gtest.h>

#include "hostplatform/host_control.h"
#include "hostplatform/implementation.h"
#include "hostplatform/test_hooks.h"
#include "platform/service_directory.h"

namespace {

using platform::Factory;
using platform::FactoryRegistry;
using platform::ObjectRef;

class Made : public platform::Interface {
 public:
  static constexpr platform::InterfaceId id = 1004;
  virtual char maker() = 0;

 protected:
  ~Made() = default;
};

template <char name>
class Product final : public host::Implementation<Made> {
 public:
  char maker() override { return name; }
};

template <char maker>
ObjectRef makeProduct() {
  return host::make<Product<maker>, Made>().ref;
}

int getterCalls = 0;

template <char maker>
platform::ClassDescriptor* descriptorOf() {
  ++getterCalls;
  static platform::ClassDescriptor descriptor(u"test.Product", &makeProduct<maker>);
  return &descriptor;
}

platform::ClassDescriptor* noDescriptor() {
  return nullptr;
}

char makerOf(const ObjectRef& instance) {
  const ObjectRef made = instance.query(Made::id);
  return made ? made.as<Made>()->maker() : '-';
}

std::uint32_t referencesOf(const ObjectRef& object) {
  const ObjectRef base = object.query(platform::interface_ids::baseObject);
  return base.as<platform::BaseObject>()->referenceCount() - 1;  // less our own `base`
}

class ServiceDirectoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    host::stopFailingAllocations();
    host::offerFactoryRegistry(true);
  }

  static FactoryRegistry* registry() {
    const ObjectRef found = platform::serviceDirectory().query(FactoryRegistry::id);
    // The directory lives for the whole process; the pointer stays good.
    return found.as<FactoryRegistry>();
  }
};

TEST_F(ServiceDirectoryTest, IsOneObjectThatOutlivesEveryReference) {
  ObjectRef first = platform::serviceDirectory();
  ObjectRef second = platform::serviceDirectory();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_GE(referencesOf(first), 3u) << "our two and its own";
  first.reset();
  second.reset();
  EXPECT_TRUE(platform::serviceDirectory().query(FactoryRegistry::id));
  EXPECT_FALSE(platform::serviceDirectory().query(Factory::id));
}

TEST_F(ServiceDirectoryTest, CreatesInstancesByNameThroughTheRegisteredFactory) {
  const ObjectRef factory = platform::createFactory(u"test.ProductA", &descriptorOf<'A'>);
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory.as<Factory>()->implementationName().view(), u"test.ProductA");
  EXPECT_TRUE(registry()->registerFactory(u"test.byName", factory));

  EXPECT_EQ(makerOf(platform::createInstanceByName(u"test.byName")), 'A');
  EXPECT_EQ(makerOf(registry()->createInstance(u"test.byName")), 'A');
  EXPECT_FALSE(platform::createInstanceByName(u"test.neverRegistered"));
  EXPECT_FALSE(platform::createInstanceByName(u""));
}

TEST_F(ServiceDirectoryTest, ALaterRegistrationReplacesTheEarlierOne) {
  const ObjectRef first = platform::createFactory(u"test.ProductA", &descriptorOf<'A'>);
  const ObjectRef second = platform::createFactory(u"test.ProductB", &descriptorOf<'B'>);
  ASSERT_TRUE(registry()->registerFactory(u"test.replaced", first));
  EXPECT_EQ(referencesOf(first), 2u) << "ours and the directory's";

  ASSERT_TRUE(registry()->registerFactory(u"test.replaced", second));
  EXPECT_EQ(makerOf(platform::createInstanceByName(u"test.replaced")), 'B');
  EXPECT_EQ(referencesOf(first), 1u) << "the directory let the replaced factory go";
  EXPECT_EQ(referencesOf(second), 2u);
}

// A module withdraws what it registered before its code goes; a name that passed to another
// factory meanwhile keeps that one.
TEST_F(ServiceDirectoryTest, RevokingWithdrawsOnlyThatFactorysRegistrations) {
  const ObjectRef first = platform::createFactory(u"test.ProductA", &descriptorOf<'A'>);
  const ObjectRef second = platform::createFactory(u"test.ProductB", &descriptorOf<'B'>);
  ASSERT_TRUE(registry()->registerFactory(u"test.revokedA", first));
  ASSERT_TRUE(registry()->registerFactory(u"test.revokedA2", first));
  ASSERT_TRUE(registry()->registerFactory(u"test.revokedB", first));
  ASSERT_TRUE(registry()->registerFactory(u"test.revokedB", second));

  EXPECT_TRUE(registry()->revokeFactory(first));
  EXPECT_EQ(referencesOf(first), 1u) << "the directory let it go";
  EXPECT_FALSE(platform::createInstanceByName(u"test.revokedA"));
  EXPECT_FALSE(platform::createInstanceByName(u"test.revokedA2"));
  EXPECT_EQ(makerOf(platform::createInstanceByName(u"test.revokedB")), 'B');
  EXPECT_FALSE(registry()->revokeFactory(first)) << "nothing left to withdraw";
  EXPECT_FALSE(registry()->revokeFactory(ObjectRef()));
  EXPECT_TRUE(registry()->revokeFactory(second));
}

TEST_F(ServiceDirectoryTest, RefusesANullFactoryOrAnEmptyName) {
  const ObjectRef factory = platform::createFactory(u"test.ProductA", &descriptorOf<'A'>);
  EXPECT_FALSE(registry()->registerFactory(u"test.refused", ObjectRef()));
  EXPECT_FALSE(registry()->registerFactory(u"", factory));
  EXPECT_FALSE(platform::createInstanceByName(u"test.refused"));
  EXPECT_EQ(referencesOf(factory), 1u);
}

TEST_F(ServiceDirectoryTest, WithoutTheRegistryNothingIsMadeByName) {
  ASSERT_TRUE(registry()->registerFactory(
      u"test.switchedOff", platform::createFactory(u"test.ProductA", &descriptorOf<'A'>)));
  host::offerFactoryRegistry(false);
  ObjectRef result = platform::serviceDirectory();  // a failed lookup clears it
  EXPECT_FALSE(platform::serviceDirectory().get()->findInterface(FactoryRegistry::id, result));
  EXPECT_FALSE(result);
  EXPECT_FALSE(platform::createInstanceByName(u"test.switchedOff"));

  host::offerFactoryRegistry(true);
  EXPECT_EQ(makerOf(platform::createInstanceByName(u"test.switchedOff")), 'A')
      << "the registration was kept";
}

TEST_F(ServiceDirectoryTest, AFactoryAsksForItsDescriptorOnlyWhenMakingAnInstance) {
  getterCalls = 0;
  const ObjectRef factory = platform::createFactory(u"test.ProductA", &descriptorOf<'A'>);
  EXPECT_EQ(getterCalls, 0);
  EXPECT_EQ(makerOf(factory.as<Factory>()->createInstance()), 'A');
  EXPECT_EQ(getterCalls, 1);

  struct Case {
    const char* what;
    platform::DescriptorGetter getter;
  };
  for (const Case& c : {Case{"no getter", nullptr}, Case{"no descriptor", &noDescriptor}}) {
    const ObjectRef empty = platform::createFactory(u"test.Empty", c.getter);
    ASSERT_TRUE(empty) << c.what;
    EXPECT_FALSE(empty.as<Factory>()->createInstance()) << c.what;
  }
}

TEST_F(ServiceDirectoryTest, NoFactoryWithoutMemory) {
  const std::int64_t blocksBefore = host::allocationStats().liveBlocks();
  host::failAllocationsAfter(0);
  EXPECT_FALSE(platform::createFactory(u"test.ProductA", &descriptorOf<'A'>));
  host::stopFailingAllocations();
  EXPECT_EQ(host::allocationStats().liveBlocks(), blocksBefore);
}

}  // namespace
