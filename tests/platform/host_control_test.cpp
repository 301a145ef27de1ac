// The host's last error: what was recorded last, and a sequence that keeps growing.
#include <gtest/gtest.h>

#include "hostplatform/host_control.h"

namespace {

TEST(LastError, KeepsTheLatestFailureWithAGrowingSequence) {
  host::clearLastError();
  EXPECT_FALSE(host::lastError().has_value());

  host::recordError("/tmp/a.ini", "disk full");
  host::recordError("/tmp/b.ini", "read-only");
  const std::optional<host::HostError> second = host::lastError();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->path, "/tmp/b.ini");
  EXPECT_EQ(second->reason, "read-only");

  host::clearLastError();
  EXPECT_FALSE(host::lastError().has_value());
  host::recordError("/tmp/c.ini", "gone");
  const std::optional<host::HostError> third = host::lastError();
  ASSERT_TRUE(third.has_value());
  EXPECT_GT(third->sequence, second->sequence) << "clearing does not restart the sequence";
  host::clearLastError();
}

}  // namespace
