// BaseObject and ObjectRef: counting, destruction through the virtual destructor, releases made
// while an object is being destroyed, and interface lookup.
#include <gtest/gtest.h>

#include <functional>

#include "hostplatform/host_control.h"
#include "hostplatform/implementation.h"
#include "hostplatform/test_hooks.h"
#include "platform/object.h"

namespace {

using platform::BaseObject;
using platform::Interface;
using platform::ObjectRef;

class Probe : public Interface {
 public:
  static constexpr platform::InterfaceId id = 1001;
  virtual int value() = 0;

 protected:
  ~Probe() = default;
};

struct Tally {
  int constructed = 0;
  int destroyed = 0;
};

// Counts its constructions and destructions; `onDestroy` runs inside its destructor.
class CountedProbe final : public host::Implementation<Probe> {
 public:
  CountedProbe(Tally& tally, std::function<void(CountedProbe&)> onDestroy = {})
      : tally_(tally), onDestroy_(std::move(onDestroy)) {
    ++tally_.constructed;
  }
  int value() override { return 7; }
  Interface* asProbe() { return static_cast<Probe*>(this); }

 private:
  ~CountedProbe() override {
    if (onDestroy_) onDestroy_(*this);
    ++tally_.destroyed;
  }

  Tally& tally_;
  std::function<void(CountedProbe&)> onDestroy_;
};

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { blocksBefore = host::allocationStats().liveBlocks(); }
  void TearDown() override {
    EXPECT_EQ(tally.constructed, tally.destroyed);
    EXPECT_EQ(host::allocationStats().liveBlocks(), blocksBefore) << "every object was freed";
  }

  host::Made<CountedProbe> make(std::function<void(CountedProbe&)> onDestroy = {}) {
    return host::make<CountedProbe, Probe>(tally, std::move(onDestroy));
  }
  static std::uint32_t countOf(CountedProbe* object) { return object->referenceCount(); }

  Tally tally;
  std::int64_t blocksBefore = 0;
};

TEST_F(ObjectTest, CountsReferencesAndDestroysOnTheLastRelease) {
  auto [ref, object] = make();
  EXPECT_EQ(countOf(object), 1u);
  EXPECT_EQ(object->acquire(), 2u);
  EXPECT_EQ(object->release(), 1u);
  {
    ObjectRef copy = ref;
    ObjectRef moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(countOf(object), 2u);
  }
  EXPECT_EQ(countOf(object), 1u);
  EXPECT_FALSE(object->isDisposing());
  EXPECT_EQ(tally.destroyed, 0);
  ref.reset();
  EXPECT_EQ(tally.destroyed, 1);
}

TEST_F(ObjectTest, SelfAssignmentKeepsTheObject) {
  auto [ref, object] = make();
  ObjectRef& alias = ref;
  ref = alias;
  EXPECT_EQ(countOf(object), 1u);
  ref = ref.get();
  EXPECT_EQ(countOf(object), 1u);
  ref = std::move(alias);
  EXPECT_EQ(countOf(object), 1u);
  EXPECT_EQ(ref.as<Probe>()->value(), 7);
  EXPECT_EQ(tally.destroyed, 0);
}

TEST_F(ObjectTest, ReassignmentDropsTheLastReferenceToTheOldObject) {
  auto first = make();
  auto second = make();
  ObjectRef ref = std::move(first.ref);
  ref = second.ref;
  EXPECT_EQ(tally.destroyed, 1) << "the first object had no other reference";
  EXPECT_EQ(countOf(second.object), 2u);
  ref = nullptr;
  EXPECT_EQ(countOf(second.object), 1u);
}

TEST_F(ObjectTest, AReleaseDuringDestructionDoesNotDestroyAgain) {
  bool disposingSeen = false;
  std::uint32_t countSeen = 99;
  auto made = make([&](CountedProbe& self) {
    disposingSeen = self.isDisposing();
    // Lend a reference, as an object does with its listeners while it goes away.
    ObjectRef lent(self.asProbe());
    lent.reset();
    countSeen = self.referenceCount();
  });
  made.ref.reset();
  EXPECT_TRUE(disposingSeen);
  EXPECT_EQ(countSeen, 0u);
  EXPECT_EQ(tally.destroyed, 1);
}

TEST_F(ObjectTest, FindsOnlyTheInterfacesItOffers) {
  auto [ref, object] = make();
  ObjectRef base = ref.query(platform::interface_ids::baseObject);
  EXPECT_EQ(base.get(), static_cast<Interface*>(static_cast<BaseObject*>(object)));
  EXPECT_EQ(base.query(Probe::id).get(), object->asProbe()) << "back from the base";

  ObjectRef result = ref;  // a lookup that fails clears what the result held
  EXPECT_FALSE(ref.get()->findInterface(platform::interface_ids::factory, result));
  EXPECT_FALSE(result);
  EXPECT_EQ(ref.get()->findImplementation(nullptr), nullptr);
  EXPECT_EQ(countOf(object), 2u) << "the base reference; the failed lookup took none";
}

TEST(InterfaceIds, TheRuntimeGivesTheContentIds) {
  EXPECT_EQ(platform::contentAccessId(), platform::interface_ids::contentAccess);
  EXPECT_EQ(platform::commandAccessId(), platform::interface_ids::commandAccess);
}

TEST(ObjectRefTest, NullReferencesAreHarmless) {
  ObjectRef empty;
  EXPECT_FALSE(empty.query(platform::interface_ids::baseObject));
  ObjectRef other = empty;
  other = std::move(empty);
  EXPECT_TRUE(other == empty);
}

}  // namespace
