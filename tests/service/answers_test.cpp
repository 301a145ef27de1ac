// pelgrind's answers are the truth: a call that is refused leaves the list as it was, on disk and
// in what the service shows, and tells no change; the bus thread answers List while a write
// waits for the list's lock; every error has the name the interface's description gives it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/service/service_fixture.h"

namespace pelgrin::testing {
namespace {

// A writer that holds the list's lock for longer than the service waits.
TEST_F(ServiceTest, AWriteRefusedForTheLockLeavesNoTraceAndARetryIsWritten) {
  start({"--no-follow"});
  ASSERT_EQ(call("Record", g_variant_new("(ss)", "Kept", "/kept")).errorName, "");
  ASSERT_TRUE(eventually([&] { return changes == 1; }));
  const fs::path notes = documents / "notes.txt";
  pelgrin::testing::writeText(notes, "n");

  {
    HeldLock stuck(listDirectory / ".pelgrn.ini.lock");
    std::optional<Reply> refused;
    callLater("Record", g_variant_new("(ss)", "Refused", "/refused"), refused);
    // Answered from the view while the write waits for the lock, not after it.
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"Kept"});
    EXPECT_FALSE(refused.has_value()) << "List waited for the write";
    ASSERT_TRUE(eventually([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->errorName, errorNamed("Locked")) << refused->message;
    EXPECT_EQ(call("RecordFile", g_variant_new("(s)", notes.c_str())).errorName,
              errorNamed("Locked"));

    EXPECT_EQ(listedTitles(), std::vector<std::string>{"Kept"}) << "no refused document shows";
    EXPECT_EQ(call("Forget", g_variant_new("(s)", "Refused")).errorName, errorNamed("NoSuchEntry"));
  }
  // The next writes carry nothing that was refused; the file retried is written.
  EXPECT_EQ(call("Record", g_variant_new("(ss)", "Other", "/other")).errorName, "");
  EXPECT_EQ(call("RecordFile", g_variant_new("(s)", notes.c_str())).errorName, "");
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"notes.txt", "Other", "Kept"}));
  EXPECT_TRUE(eventually([&] { return changes == 3; }));
  std::this_thread::sleep_for(200ms);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(changes, 3) << "refusals tell no change";

  EXPECT_EQ(service->stop(SIGTERM), 0);
  const std::string onDisk = readText(listDirectory / "pelgrn.ini");
  EXPECT_EQ(onDisk.find("Refused"), std::string::npos) << onDisk;
  EXPECT_NE(onDisk.find("notes.txt"), std::string::npos) << onDisk;
}

TEST_F(ServiceTest, AListThatCannotBeReadOrWrittenIsAnsweredAsSuch) {
  // A folder where the list file should be: it cannot be read, and nothing is written over it.
  fs::create_directories(listDirectory / "pelgrn.ini");
  start({"--no-follow"});
  EXPECT_EQ(call("List").errorName, errorNamed("Unreadable"));
  EXPECT_EQ(call("Record", g_variant_new("(ss)", "A", "/a")).errorName, errorNamed("Unreadable"));
  EXPECT_EQ(service->stop(SIGTERM), 0);
  fs::remove(listDirectory / "pelgrn.ini");

  // Files may not grow beyond a limit that the new list passes.
  service = std::make_unique<Service>(arguments({"--no-follow"}), log);
  service->limitFileSize(4096);
  service->start();
  ASSERT_TRUE(eventually([&] { return nameOwned(); })) << service->log();
  ASSERT_EQ(call("Record", g_variant_new("(ss)", "Small", "/small")).errorName, "");
  const std::string large = "/" + std::string(8000, 'x');
  const Reply refused = call("Record", g_variant_new("(ss)", "Large", large.c_str()));
  EXPECT_EQ(refused.errorName, errorNamed("Unwritable")) << refused.message;
  EXPECT_EQ(listedTitles(), std::vector<std::string>{"Small"});
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace pelgrin::testing
