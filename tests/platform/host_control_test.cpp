// Failures of host services are heard by the scopes alive on the thread that caused them, and
// by no one else.
#include <gtest/gtest.h>

#include <thread>

#include "hostplatform/host_control.h"

namespace {

TEST(FailureScope, EveryLiveScopeKeepsItsFirstFailure) {
  host::reportFailure(host::FileAccess::write, "/unheard.ini", "nobody listens", 5);

  const host::FailureScope outer;
  EXPECT_FALSE(outer.firstFailure());
  {
    const host::FailureScope inner;
    host::reportFailure(host::FileAccess::read, "/a.ini", "Is a directory", 21);
    host::reportFailure(host::FileAccess::write, "/b.ini", "File too large", 27);
    ASSERT_TRUE(inner.firstFailure());
    EXPECT_EQ(inner.firstFailure()->access, host::FileAccess::read);
    EXPECT_EQ(inner.firstFailure()->path, "/a.ini");
    EXPECT_EQ(inner.firstFailure()->reason, "Is a directory");
    EXPECT_EQ(inner.firstFailure()->code, 21);
  }
  ASSERT_TRUE(outer.firstFailure()) << "the outer scope heard it too";
  EXPECT_EQ(outer.firstFailure()->path, "/a.ini");

  const host::FailureScope later;
  host::reportFailure(host::FileAccess::write, "/c.ini", "No space left on device", 28);
  EXPECT_EQ(later.firstFailure()->path, "/c.ini");
  EXPECT_EQ(outer.firstFailure()->path, "/a.ini");
}

TEST(FailureScope, AnotherThreadsFailureIsNotHeard) {
  const host::FailureScope scope;
  std::thread([] {
    host::reportFailure(host::FileAccess::write, "/elsewhere.ini", "Input/output error", 5);
  }).join();
  EXPECT_FALSE(scope.firstFailure());
}

}  // namespace
