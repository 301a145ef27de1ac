// The pause file keeps a pause's whole span: where it began (kept when a pause in force is
// replaced), where it ends, and when it was resumed, also once it is over; a file of an older
// version, without a start, reads as a pause whose start is not known.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>

#include <pelgrin/recording_pause.h>

#include "tests/support/files.h"

namespace pelgrin {
namespace {

using namespace std::chrono_literals;

TEST(RecordingPause, TheFileKeepsThePausesSpanAfterItIsOver) {
  const testing::TemporaryDirectory directory;
  const std::int64_t now = std::time(nullptr);
  ASSERT_TRUE(pauseRecording(directory.path(), 1h, now - 60));
  ASSERT_TRUE(pauseRecording(directory.path(), 2h, now));
  std::optional<RecordingPause> pause = recordedPause(directory.path());
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->since, now - 60) << "a pause that replaces one in force goes on from its start";
  EXPECT_EQ(pause->until, now + 7200);

  ASSERT_TRUE(resumeRecording(directory.path()));
  pause = recordedPause(directory.path());
  ASSERT_TRUE(pause);
  EXPECT_FALSE(currentPause(directory.path(), now));
  EXPECT_EQ(pause->since, now - 60);
  EXPECT_GE(pause->ended, now);
  EXPECT_EQ(pause->end(), pause->ended);
  EXPECT_FALSE(pause->inForceAt(pause->ended - 1)) << "resumed is resumed, whatever the clock";

  // Over when the next one begins: that one starts afresh.
  ASSERT_TRUE(pauseRecording(directory.path(), std::nullopt, now + 5));
  EXPECT_EQ(recordedPause(directory.path())->since, now + 5);

  testing::writeText(directory.path() / pauseFileName, "until=0\n");
  pause = recordedPause(directory.path());
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->since, 0);
  EXPECT_TRUE(pause->inForceAt(now));
}

}  // namespace
}  // namespace pelgrin
