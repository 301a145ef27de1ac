// pelgrin pause, resume and status: the pause file beside the list, which pelgrind follows, and
// pelgrind's published view of recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <pelgrin/recording_pause.h>
#include <pelgrin/service_view.h>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using Pausing = CliTest;

// The first line of what status says.
std::string verdict(const Outcome& status) {
  return status.out.substr(0, status.out.find('\n'));
}

TEST_F(Pausing, PauseResumeAndStatusAndWhatIsNoDuration) {
  EXPECT_EQ(verdict(pelgrin({"status"})), "recording is on");
  const Outcome paused = pelgrin({"pause", "2h"});
  EXPECT_EQ(paused.status, 0) << paused.err;
  EXPECT_TRUE(paused.out.starts_with("recording paused until 2")) << paused.out;
  EXPECT_TRUE(verdict(pelgrin({"status"})).starts_with("recording is paused until 2"));
  EXPECT_EQ(pelgrin({"import", "--from", "/nonexistent"}).status, 1) << "import waits too";

  EXPECT_EQ(pelgrin({"pause"}).out, "recording paused until resumed\n");
  EXPECT_EQ(verdict(pelgrin({"status"})), "recording is paused until resumed");
  EXPECT_EQ(pelgrin({"resume"}).out, "recording resumed\n");
  EXPECT_EQ(verdict(pelgrin({"status"})), "recording is on");
  // The pause's span stays in its file, from its first start to the resume.
  const std::optional<RecordingPause> over = recordedPause(directory.path());
  ASSERT_TRUE(over);
  EXPECT_FALSE(over->inForceAt(over->ended));
  EXPECT_GT(over->since, 0);
  EXPECT_GE(over->ended, over->since);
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
    EXPECT_EQ(verdict(pelgrin({"status"})), "recording is on");
  }
}

// What status makes of pelgrind's view: none (it never ran), and one it left when it stopped,
// whose switch was off then.
TEST_F(Pausing, StatusTellsPelgrindsViewAndWhetherItRuns) {
  const Outcome never = succeed({"status"});
  EXPECT_NE(never.out.find("the desktop's switch: not known"), std::string::npos) << never.out;
  EXPECT_NE(never.out.find("pelgrind: not running (it has never run with this list)"),
            std::string::npos)
      << never.out;
  EXPECT_NE(never.out.find("settings: "), std::string::npos) << never.out;

  ServiceView left;
  left.written = 1'790'000'000'000'000;
  left.switchOff = "UseRecent=false in [RecentDocuments] of kdeglobals";
  left.off = {{1'789'000'000'000'000, 0}};
  ASSERT_TRUE(writeServiceView(directory.path(), left));
  const Outcome stale = succeed({"status"});
  EXPECT_EQ(verdict(stale), "recording is off: " + *left.switchOff);
  EXPECT_NE(stale.out.find("(as pelgrind saw it last)"), std::string::npos) << stale.out;
  EXPECT_NE(stale.out.find("pelgrind: not running (last seen "), std::string::npos) << stale.out;
  const nlohmann::json json = nlohmann::json::parse(succeed({"status", "--json"}).out);
  EXPECT_EQ(json["recording"], "off");
  EXPECT_EQ(json["pelgrind"], "stopped");
  EXPECT_TRUE(json["settingsProblems"].is_array());

  // A process id that is no pelgrind (this test's own) is no running pelgrind.
  left.process = ::getpid();
  ASSERT_TRUE(writeServiceView(directory.path(), left));
  EXPECT_NE(succeed({"status"}).out.find("pelgrind: not running"), std::string::npos);
}

}  // namespace
}  // namespace pelgrin::cli::testing
