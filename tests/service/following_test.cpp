// pelgrind's following of the desktop's record never stops for good: not for an item dated years
// ahead, items that share a time, a mark file that is garbage or cannot be read, the record's
// folder moved away, a record that is a link, a watch the system refuses, or a list that could not
// be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/service/service_fixture.h"

namespace pelgrin::testing {
namespace {

using Titles = std::vector<std::string>;

// About 2100: a clock that was wrong at boot, or a record synced from another machine.
constexpr int farAhead = 24 * 365 * 73;

TEST_F(ServiceTest, AnItemDatedAheadIsTakenOnceAndHidesNoLaterVisit) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  visit("ahead.txt", farAhead);
  ASSERT_TRUE(titlesBecome({"ahead.txt", "a.txt"})) << service->log();
  ASSERT_TRUE(forgetDocument(listDirectory, "ahead.txt"));
  ASSERT_TRUE(titlesBecome({"a.txt"}));

  visit("b.txt", 2);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << "a later visit is followed, the forgotten "
                                                   "item stays away\n"
                                                << service->log();
  EXPECT_EQ(service->stop(SIGTERM), 0);
  start();
  visit("c.txt", 3);
  EXPECT_TRUE(titlesBecome({"c.txt", "b.txt", "a.txt"})) << service->log();
}

// A writer that keeps whole seconds gives several items the same time; each is taken, also
// after a restart.
TEST_F(ServiceTest, ItemsOfTheSameTimeAreEachTaken) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  visit("b.txt", 1);
  EXPECT_TRUE(eventually([&] { return listedTitles().size() == 2; })) << service->log();
  EXPECT_EQ(service->stop(SIGTERM), 0);
  start();
  visit("c.txt", 1);
  EXPECT_TRUE(eventually([&] { return listedTitles().size() == 3; })) << service->log();
}

// A mark that is garbage, no regular file, or a named pipe is set aside; what the record holds
// then counts as seen, so that nothing forgotten comes back, and later visits are followed.
TEST_F(ServiceTest, AMarkThatIsGarbageIsSetAsideAndNothingForgottenComesBack) {
  const fs::path mark = listDirectory / "pelgrind.state";
  const struct {
    const char* what;
    std::function<void()> make;
  } marks[] = {
      {"garbage", [&] { writeText(mark, "\x01\x02 not a mark \xff\n[unclosed"); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(mark); }},
  };
  int hour = 1;
  for (const auto& broken : marks) {
    SCOPED_TRACE(broken.what);
    visit("kept-" + std::to_string(hour) + ".txt", hour);
    visit("forgotten-" + std::to_string(hour) + ".txt", hour + 1);
    start();
    const std::string forgotten = "forgotten-" + std::to_string(hour) + ".txt";
    ASSERT_TRUE(eventually([&] {
      const Titles titles = listedTitles();
      return !titles.empty() && titles.front() == forgotten;
    })) << service->log();
    Titles kept = listedTitles();
    kept.erase(kept.begin());
    ASSERT_EQ(service->stop(SIGTERM), 0);
    ASSERT_TRUE(forgetDocument(listDirectory, forgotten));

    fs::remove_all(mark);
    broken.make();
    start();
    // Set aside, and the mark made again of what the record holds now.
    ASSERT_TRUE(eventually([&] {
      return fs::is_regular_file(mark) && readText(mark).find("MirroredUntil") != std::string::npos;
    })) << service->log();
    EXPECT_NE(service->log().find("set aside"), std::string::npos) << service->log();
    const std::string next = "next-" + std::to_string(hour) + ".txt";
    visit(next, hour + 2);
    Titles expected{next};
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_TRUE(titlesBecome(expected)) << service->log();
    EXPECT_TRUE(fs::exists(listDirectory / "pelgrind.state.broken"));
    ASSERT_EQ(service->stop(SIGTERM), 0);
    hour += 3;
  }
}

// A mark that exists but cannot be opened stops the following, rather than starting over and
// recording again what was forgotten, and the following goes on once it can be read.
TEST_F(ServiceTest, AMarkThatCannotBeReadStopsTheFollowingUntilItCan) {
  const fs::path mark = listDirectory / "pelgrind.state";
  visit("a.txt", 1);
  visit("b.txt", 2);
  start();
  ASSERT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
  ASSERT_EQ(service->stop(SIGTERM), 0);
  ASSERT_TRUE(forgetDocument(listDirectory, "b.txt"));
  const std::string saved = readText(mark);

  fs::remove(mark);
  fs::create_symlink(mark.filename(), mark);  // a loop: ELOOP, whoever reads it
  start();
  visit("c.txt", 3);
  ASSERT_TRUE(eventually([&] {
    return service->log().find("not following until it can be read") != std::string::npos;
  })) << service->log();
  EXPECT_EQ(listedTitles(), Titles{"a.txt"});

  fs::remove(mark);
  writeText(mark, saved);
  EXPECT_TRUE(titlesBecome({"c.txt", "a.txt"})) << "taken up again by itself\n" << service->log();
}

// Moving a folder away and another into its place (mv data data.old; mv data.new data) leaves
// both as the person made them: nothing is made in the meantime, and the new record is followed.
TEST_F(ServiceTest, TheRecordsFolderIsNeverMadeAndIsFollowedWhenItReturns) {
  const fs::path folder = record.parent_path();
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();

  fs::rename(folder, directory.path() / "data.old");
  (void)listedTitles();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(folder)) << service->log();

  const fs::path incoming = directory.path() / "data.new";
  visit("b.txt", 2, incoming / record.filename());
  fs::rename(incoming, folder);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
  EXPECT_FALSE(fs::exists(folder / "data.new"));
}

TEST_F(ServiceTest, ARecordThatIsALinkIsFollowedWhenItsTargetIsReplaced) {
  const fs::path target = directory.path() / "synced" / "recent.xbel";
  visit("a.txt", 1, target);
  fs::create_directories(record.parent_path());
  fs::create_symlink(target, record);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  visit("b.txt", 2, target);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
}

// A watch the system refuses at start (its inotify limits used up) is tried again until it holds,
// whatever reads succeed meanwhile; the refusal is logged once, and so is the following again.
TEST_F(ServiceTest, AWatchRefusedAtStartIsTriedAgainUntilItHolds) {
  const fs::path blocker = record.parent_path() / "watches-used-up";
  visit("a.txt", 1);
  writeText(blocker, "");
  environment.emplace_back("LD_PRELOAD", PELGRIN_UNWATCHABLE_PATH);
  // Under AddressSanitizer the preload comes before its runtime, which it would refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.emplace_back("ASAN_OPTIONS",
                           std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
  environment.emplace_back("PELGRIN_TEST_UNWATCHABLE", blocker.string());
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  std::this_thread::sleep_for(2500ms);  // a retry or more, still refused
  EXPECT_EQ(occurrences(service->log(), "cannot follow"), 1u) << service->log();

  fs::remove(blocker);
  const std::string again = "following " + record.string() + " again";
  ASSERT_TRUE(eventually([&] { return occurrences(service->log(), again) > 0; })) << service->log();
  visit("b.txt", 2);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
  EXPECT_EQ(occurrences(service->log(), again), 1u) << service->log();
}

// What could not be written for a held lock is written before the next write of the bus (it is
// older), or else by a timer: no further event is needed.
TEST_F(ServiceTest, AFollowedWriteThatFailedIsWrittenByTheNextWriteOrByATimer) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  {
    HeldLock stuck(listDirectory / ".pelgrn.ini.lock");
    visit("b.txt", 2);
    ASSERT_TRUE(eventually([&] { return occurrences(service->log(), "locked") == 1; }))
        << service->log();
  }
  ASSERT_EQ(call("Record", g_variant_new("(ss)", "X", "/x")).errorName, "");
  EXPECT_EQ(listedTitles(), (Titles{"X", "b.txt", "a.txt"}));

  {
    HeldLock stuck(listDirectory / ".pelgrn.ini.lock");
    visit("c.txt", 3);
    ASSERT_TRUE(eventually([&] { return occurrences(service->log(), "locked") == 2; }))
        << service->log();
  }
  EXPECT_TRUE(titlesBecome({"c.txt", "X", "b.txt", "a.txt"})) << service->log();
}

}  // namespace
}  // namespace pelgrin::testing
