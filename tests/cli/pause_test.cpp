// pelgrin pause, resume and status: the pause file beside the list, which pelgrind follows.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using Pausing = CliTest;

TEST_F(Pausing, PauseResumeAndStatusAndWhatIsNoDuration) {
  EXPECT_EQ(pelgrin({"status"}).out, "recording is on\n");
  const Outcome paused = pelgrin({"pause", "2h"});
  EXPECT_EQ(paused.status, 0) << paused.err;
  EXPECT_TRUE(paused.out.starts_with("recording paused until 2")) << paused.out;
  EXPECT_TRUE(pelgrin({"status"}).out.starts_with("recording is paused until 2"));
  EXPECT_EQ(pelgrin({"import", "--from", "/nonexistent"}).status, 1) << "import waits too";

  EXPECT_EQ(pelgrin({"pause"}).out, "recording paused until resumed\n");
  EXPECT_EQ(pelgrin({"status"}).out, "recording is paused until resumed\n");
  EXPECT_EQ(pelgrin({"resume"}).out, "recording resumed\n");
  EXPECT_EQ(pelgrin({"status"}).out, "recording is on\n");
  EXPECT_EQ(pelgrin({"resume"}).out, "recording was not paused\n");

  // JSON tells the end in ISO 8601, in UTC.
  const Outcome timed = pelgrin({"--json", "pause", "2h"});
  const std::string until = nlohmann::json::parse(timed.out).at("until");
  EXPECT_TRUE(until.size() == 20 && until[10] == 'T' && until.ends_with('Z')) << until;
  pelgrin({"resume"});

  for (const char* notDuration : {"soon", "30", "m", "-5m", "0h", "2w", "1000000d", "1.5h"}) {
    SCOPED_TRACE(notDuration);
    const Outcome refused = pelgrin({"pause", notDuration});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not a duration"), std::string::npos) << refused.err;
    EXPECT_EQ(pelgrin({"status"}).out, "recording is on\n");
  }
}

}  // namespace
}  // namespace pelgrin::cli::testing
