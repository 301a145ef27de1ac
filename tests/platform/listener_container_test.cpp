// ListenerContainer: a set of counted listeners, and walks that stay stable while listeners
// add or remove listeners, themselves included, from inside a notification.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostplatform/host_control.h"
#include "hostplatform/implementation.h"
#include "hostplatform/test_hooks.h"
#include "platform/listener_container.h"

namespace {

using platform::ListenerContainer;
using platform::ObjectRef;

class Notified : public platform::Interface {
 public:
  static constexpr platform::InterfaceId id = 1003;
  virtual void notify() = 0;

 protected:
  ~Notified() = default;
};

// Logs its notifications and its destruction; `onNotify` and `onDestroy` run inside them.
class Listener final : public host::Implementation<Notified> {
 public:
  Listener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void notify() override {
    log_.push_back(name_);
    if (onNotify) onNotify();
  }
  std::function<void()> onNotify;
  std::function<void()> onDestroy;

 private:
  ~Listener() override {
    log_.push_back(name_ + " destroyed");
    if (onDestroy) onDestroy();
  }
  std::string name_;
  std::vector<std::string>& log_;
};

class ListenerContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { blocksBefore = host::allocationStats().liveBlocks(); }
  void TearDown() override {
    for (ListenerContainer::Iterator walk(container); walk.hasMore();) {
      container.remove(ObjectRef(walk.next()));
    }
    EXPECT_EQ(host::allocationStats().liveBlocks(), blocksBefore) << "every listener was freed";
  }

  host::Made<Listener> listener(const std::string& name) {
    return host::make<Listener, Notified>(name, log);
  }
  void notifyAll() {
    for (ListenerContainer::Iterator walk(container); walk.hasMore();) {
      static_cast<Notified*>(walk.next())->notify();
    }
  }

  std::int64_t blocksBefore = 0;
  std::vector<std::string> log;
  ListenerContainer container;  // declared last: destroyed first, while `log` still exists
};

TEST_F(ListenerContainerTest, AddingTwiceOrRemovingTheUnknownChangesNothing) {
  auto a = listener("a");
  auto b = listener("b");
  EXPECT_EQ(container.insert(a.ref), 1);
  EXPECT_EQ(container.insert(a.ref), 1);
  EXPECT_EQ(container.insert(ObjectRef()), 1);
  EXPECT_EQ(container.remove(b.ref), 1);
  EXPECT_EQ(container.remove(ObjectRef()), 1);
  EXPECT_EQ(container.insert(b.ref), 2);
  notifyAll();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(container.remove(a.ref), 1);
  EXPECT_EQ(container.remove(a.ref), 1);
  EXPECT_EQ(container.remove(b.ref), 0);
}

TEST_F(ListenerContainerTest, KeepsAListenerAliveUntilItIsRemoved) {
  Notified* a = nullptr;
  {
    auto made = listener("a");
    a = made.object;
    container.insert(made.ref);
  }
  notifyAll();
  EXPECT_EQ(log, (std::vector<std::string>{"a"})) << "its owner let go, it is still called";
  EXPECT_EQ(container.remove(ObjectRef(a)), 0);
  EXPECT_EQ(log.back(), "a destroyed");
}

TEST_F(ListenerContainerTest, AWalkIsNotDisturbedByChangesFromInsideIt) {
  struct Case {
    const char* what;
    // What `a` (the first listener, notified first) does to the container when notified.
    std::function<void(ListenerContainer&, const ObjectRef& a, const ObjectRef& b,
                       const ObjectRef& c)>
        change;
    std::vector<std::string> firstWalk;
    std::vector<std::string> secondWalk;
  };
  const Case cases[] = {
      {"removes itself",
       [](ListenerContainer& list, const ObjectRef& a, const ObjectRef&, const ObjectRef&) {
         list.remove(a);
       },
       {"a", "b"},
       {"b"}},
      {"removes the next",
       [](ListenerContainer& list, const ObjectRef&, const ObjectRef& b, const ObjectRef&) {
         list.remove(b);
       },
       {"a", "b"},
       {"a"}},
      {"adds another",
       [](ListenerContainer& list, const ObjectRef&, const ObjectRef&, const ObjectRef& c) {
         list.insert(c);
       },
       {"a", "b"},
       {"a", "b", "c"}},
      {"removes everyone",
       [](ListenerContainer& list, const ObjectRef& a, const ObjectRef& b, const ObjectRef&) {
         list.remove(b);
         list.remove(a);
       },
       {"a", "b"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    auto a = listener("a");
    auto b = listener("b");
    auto third = listener("c");
    container.insert(a.ref);
    container.insert(b.ref);
    bool changed = false;
    a.object->onNotify = [&] {
      if (!std::exchange(changed, true)) c.change(container, a.ref, b.ref, third.ref);
    };

    notifyAll();
    EXPECT_EQ(log, c.firstWalk);
    log.clear();
    notifyAll();
    EXPECT_EQ(log, c.secondWalk);

    a.object->onNotify = nullptr;
    for (const ObjectRef* ref : {&a.ref, &b.ref, &third.ref}) container.remove(*ref);
  }
}

TEST_F(ListenerContainerTest, AListenerGoneMidWalkLivesUntilTheWalkEnds) {
  auto a = listener("a");
  auto b = listener("b");
  container.insert(a.ref);
  container.insert(b.ref);
  b.ref.reset();  // the container holds b's last reference
  a.object->onNotify = [&] {
    container.remove(ObjectRef(static_cast<Notified*>(b.object)));
    log.push_back("b removed");
  };
  {
    ListenerContainer::Iterator walk(container);
    static_cast<Notified*>(walk.next())->notify();
    static_cast<Notified*>(walk.next())->notify();
    EXPECT_FALSE(walk.hasMore());
    EXPECT_EQ(walk.next(), nullptr);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b removed", "b", "b destroyed"}));
  a.object->onNotify = nullptr;
}

}  // namespace
