// pelgrind as programs meet it: records and refusals over D-Bus, its start and stop, and the
// desktop's record followed into the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/service/service_fixture.h"

namespace pelgrin::testing {
namespace {

TEST_F(ServiceTest, RecordsOverTheBusAndTellsEveryChangeOnce) {
  start({"--no-follow"});
  const fs::path notes = documents / "notes.txt";
  pelgrin::testing::writeText(notes, "n");

  EXPECT_EQ(call("Record", g_variant_new("(ss)", "Report", "/r.pdf")).errorName, "");
  // Schemes are case-insensitive.
  const std::string upperCase = "FILE://" + notes.string();
  EXPECT_EQ(call("RecordFile", g_variant_new("(s)", upperCase.c_str())).errorName, "");
  const Documents expected{{"notes.txt", "file://" + notes.string()}, {"Report", "/r.pdf"}};
  EXPECT_EQ(listed(), expected);
  EXPECT_TRUE(eventually([&] { return changes == 2; }));

  const std::string tooLong(70000, 'x');
  const fs::path fifo = documents / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* method;
    GVariant* parameters;
    const char* error;
  } refused[] = {
      {"Record", g_variant_new("(ss)", tooLong.c_str(), "/x"), "TextTooLong"},
      {"Forget", g_variant_new("(s)", "Nobody"), "NoSuchEntry"},
      {"Record", g_variant_new("(ss)", "", "/x"), "InvalidArgument"},
      {"Record", g_variant_new("(ss)", "Dash", "-rf"), "InvalidArgument"},
      {"RecordFile", g_variant_new("(s)", "notes.txt"), "InvalidArgument"},
      {"RecordFile", g_variant_new("(s)", "file://elsewhere.example/etc/hosts"), "InvalidArgument"},
      {"RecordFile", g_variant_new("(s)", (documents / "missing").c_str()), "FileUnusable"},
      // Regular files only: what the desktop's record would never give.
      {"RecordFile", g_variant_new("(s)", documents.c_str()), "FileUnusable"},
      {"RecordFile", g_variant_new("(s)", "/dev/null"), "FileUnusable"},
      {"RecordFile", g_variant_new("(s)", fifo.c_str()), "FileUnusable"},
  };
  for (const auto& call_ : refused) {
    const Reply reply = call(call_.method, call_.parameters);
    EXPECT_EQ(reply.errorName, std::string(interfaceName) + ".Error." + call_.error)
        << call_.method << ": " << reply.message;
    EXPECT_FALSE(reply.message.empty());
  }
  EXPECT_EQ(listed(), expected) << "refusals change nothing";

  // Another process's write, and one that bypasses the service's list.
  changes = 0;
  ASSERT_TRUE(forgetDocument(listDirectory, "Report"));
  EXPECT_TRUE(eventually([&] { return changes == 1; })) << service->log();
  EXPECT_EQ(listed(), (Documents{expected[0]}));
  EXPECT_EQ(call("Clear").errorName, "");
  EXPECT_TRUE(eventually([&] { return changes == 2; }));
  std::this_thread::sleep_for(200ms);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(changes, 2) << "each change is told once";
  EXPECT_EQ(listed(), Documents{});

  EXPECT_EQ(service->stop(SIGTERM), 0) << service->log();
}

TEST_F(ServiceTest, FollowsTheDesktopRecordAndARestartNeitherLosesNorRepeats) {
  visit("a.txt", 1);
  visit("b.txt", 2);
  start();
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
  visit("c.txt", 3);
  EXPECT_TRUE(titlesBecome({"c.txt", "b.txt", "a.txt"})) << service->log();
  EXPECT_EQ(service->stop(SIGINT), 0);

  // Forgotten while the service was down, and one more visit meanwhile.
  ASSERT_TRUE(forgetDocument(listDirectory, "b.txt"));
  visit("d.txt", 4);
  start();
  EXPECT_TRUE(titlesBecome({"d.txt", "c.txt", "a.txt"})) << service->log();
  ASSERT_TRUE(forgetDocument(listDirectory, "c.txt"));
  ASSERT_TRUE(titlesBecome({"d.txt", "a.txt"}));
  visit("e.txt", 5);  // the record changes, but c.txt has no newer visit
  EXPECT_TRUE(titlesBecome({"e.txt", "d.txt", "a.txt"})) << "a forgotten document stays away";

  visit("b.txt", 6);  // a newer visit brings it back
  EXPECT_TRUE(titlesBecome({"b.txt", "e.txt", "d.txt", "a.txt"}));
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

// A second instance (an autostart entry beside an enabled unit) leaves quietly, with status 0,
// so that no supervisor starts it again and again; it touches nothing.
TEST_F(ServiceTest, ASecondInstanceLeavesTheSessionToTheFirst) {
  start({"--no-follow"});
  Service second(arguments({}), directory.path() / "second.log");
  // A journal's stream inherited from elsewhere: standard error is a file, not that stream.
  second.setEnvironment("JOURNAL_STREAM", "1:1");
  second.start();
  EXPECT_EQ(second.waitForExit(), 0);
  EXPECT_EQ(occurrences(second.log(), "\n"), 1u) << second.log();
  EXPECT_TRUE(second.log().starts_with("pelgrind: another pelgrind serves this session already"))
      << second.log();
  EXPECT_FALSE(fs::exists(listDirectory / "pelgrind.state")) << "the second one follows nothing";
  EXPECT_TRUE(service->running());
}

TEST_F(ServiceTest, AHostileDesktopRecordLeavesItAliveAndIsLoggedOnce) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"}));
  // Recorded over the bus too, so that deleting the record between the steps, a clear, keeps it.
  ASSERT_EQ(call("RecordFile", g_variant_new("(s)", (documents / "a.txt").c_str())).errorName, "");
  const fs::path replacement = directory.path() / "data" / "incoming";
  int stalledWriter = -1;
  const struct {
    const char* what;
    std::function<void()> make;
  } hostile[] = {
      {"not a bookmark file", [&] { writeText(replacement, "<xbel><bookmark"); }},
      {"a named pipe with no writer", [&] { ASSERT_EQ(::mkfifo(replacement.c_str(), 0600), 0); }},
      {"a named pipe whose writer never writes",
       [&] {
         ASSERT_EQ(::mkfifo(replacement.c_str(), 0600), 0);
         stalledWriter = ::open(replacement.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
       }},
      {"a directory", [&] { fs::create_directory(replacement); }},
      {"a huge file",
       [&] { writeText(replacement, ""), fs::resize_file(replacement, 1ull << 30); }},
  };
  // A record that is missing is news after a problem, and a problem after it: each step shows.
  const std::string problem = "cannot read " + record.string();
  const std::string missing = "no " + record.string() + " yet";
  const auto logs = [&](const std::string& line, std::size_t times) {
    return eventually([&] { return occurrences(service->log(), line) == times; });
  };
  std::size_t logged = 0;
  for (const auto& record_ : hostile) {
    SCOPED_TRACE(record_.what);
    const std::size_t missed = occurrences(service->log(), missing);
    fs::remove_all(record);
    EXPECT_TRUE(logs(missing, missed + 1)) << service->log();
    record_.make();
    fs::rename(replacement, record);  // as applications replace it
    EXPECT_TRUE(logs(problem, logged + 1)) << service->log();
    logged = occurrences(service->log(), problem);
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(service->running());
  }
  if (stalledWriter >= 0) ::close(stalledWriter);
  // The same problem again is not news.
  writeText(replacement, "<xbel><bookmark");
  fs::rename(replacement, record);
  ASSERT_TRUE(logs(problem, logged + 1)) << service->log();
  writeText(replacement, "<xbel><bookmark");
  fs::rename(replacement, record);
  visit("b.txt", 2);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << "it recovers";
  EXPECT_EQ(occurrences(service->log(), problem), logged + 1) << service->log();
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

TEST_F(ServiceTest, ALostBusConnectionEndsIt) {
  // A bus of the test's own, which it then takes away.
  FILE* started = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(started, nullptr);
  char address[512] = {};
  char pid[32] = {};
  ASSERT_NE(std::fgets(address, sizeof address, started), nullptr);
  ASSERT_NE(std::fgets(pid, sizeof pid, started), nullptr);
  ::pclose(started);
  std::string busAddress(address);
  busAddress.erase(busAddress.find_last_not_of('\n') + 1);

  Service own(arguments({"--no-follow"}), log, busAddress);
  own.start();
  ASSERT_TRUE(eventually([&] { return own.log().find("serving") != std::string::npos; }))
      << own.log();
  ::kill(std::atoi(pid), SIGTERM);
  EXPECT_EQ(own.waitForExit(), 1);
  EXPECT_NE(own.log().find("lost the connection to the session bus"), std::string::npos)
      << own.log();
}

// A writer that holds the list's lock and makes no progress fails each mirror after the
// writers' patience; that is logged once, and the next change after the lock is let go brings
// in everything that waited.
TEST_F(ServiceTest, AListHeldByAStuckWriterIsLoggedOnceAndCaughtUpWithLater) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"}));
  pelgrin::testing::HeldLock stuck(listDirectory / ".pelgrn.ini.lock");
  visit("b.txt", 2);
  ASSERT_TRUE(eventually([&] { return service->log().find("locked") != std::string::npos; }))
      << service->log();
  visit("c.txt", 3);
  ASSERT_TRUE(eventually([&] { return occurrences(service->log(), "recording") == 3; }))
      << service->log();
  (void)listed();  // answered once that try is over
  EXPECT_EQ(pelgrin::testing::readText(listDirectory / "pelgrn.ini").find("b.txt"),
            std::string::npos);
  EXPECT_EQ(occurrences(service->log(), "locked"), 1u) << service->log();

  stuck.release();
  visit("d.txt", 4);
  EXPECT_TRUE(titlesBecome({"d.txt", "c.txt", "b.txt", "a.txt"})) << service->log();
  EXPECT_TRUE(service->log().find("again") != std::string::npos) << service->log();
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace pelgrin::testing
