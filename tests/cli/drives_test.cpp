// Documents on drives that come and go, with real mounts (as root, in a mount namespace of the
// test program's own): a drive taken away keeps its documents, marked unavailable, refused by
// open with the reason and kept by forget --missing, and they are present again when it is back;
// a FUSE file system whose daemon is stopped is marked unavailable and never hangs pelgrin; a
// link is judged where it leads, and a plain folder under /mnt is no drive.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/mounts.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// Before any thread starts.
const std::string mountsUnusable = pelgrin::testing::isolateMounts();

std::vector<std::string> states(const json& list) {
  std::vector<std::string> result;
  for (const json& entry : list) result.push_back(entry.at("state"));
  return result;
}

// A folder removed with everything in it when it goes.
struct MadeFolder {
  ~MadeFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
};

class Drives : public CliTest {
 protected:
  void SetUp() override {
    if (!mountsUnusable.empty()) GTEST_SKIP() << mountsUnusable;
    // As the desktop mounts a drive: /media/USER/NAME, the folder left when it is taken away.
    std::string user = "/media/pelgrin-test-XXXXXX";
    if (::mkdtemp(user.data()) == nullptr) {
      GTEST_SKIP() << "cannot make a drive's folder in /media: " << std::strerror(errno);
    }
    madeUser.path = user;
    fs::create_directory(drive());
  }
  fs::path drive() const { return madeUser.path / "Stick"; }

  MadeFolder madeUser;  // removed after the test's mounts are gone
};

TEST_F(Drives, ADriveTakenAwayKeepsItsDocumentsUntilItIsBack) {
  pelgrin::testing::TmpfsMount stick(drive());
  writeText(drive() / "doc.txt", "x");
  writeText(drive() / "old.txt", "x");
  succeed({"add", (drive() / "old.txt").string(), (drive() / "doc.txt").string()});
  fs::remove(drive() / "old.txt");
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present", "gone"}));
  EXPECT_EQ(succeed({"forget", "--missing"}).out, "forgot \"old.txt\"\n");

  succeed({"add", "web", "https://example.org/a"});
  stick.unmount();
  const json list = listJson();
  EXPECT_EQ(states(list), (std::vector<std::string>{"present", "unavailable"}));
  EXPECT_EQ(list[1].at("missing"), false);
  EXPECT_NE(succeed({"list"}).out.find("doc.txt  (unavailable)"), std::string::npos);
  const Outcome refused = pelgrin({"open", "doc.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "pelgrin: cannot open \"doc.txt\": its drive is not connected\n");
  EXPECT_EQ(succeed({"forget", "--missing"}).out, "no document is missing\n");
  // Its folder gone too, as some desktops leave it.
  fs::remove(drive());
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present", "unavailable"}));

  fs::create_directory(drive());
  stick.mount();
  writeText(drive() / "doc.txt", "x");
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present", "present"}));
}

// A link onto a drive (~/Music pointing into it): the document is judged where the link leads,
// so once the drive is taken away it is unavailable and kept, never gone.
TEST_F(Drives, ALinkOntoADriveThatIsAwayKeepsItsDocument) {
  pelgrin::testing::TmpfsMount stick(drive());
  fs::create_directory(drive() / "Music");
  writeText(drive() / "Music/song.ogg", "x");
  TemporaryDirectory home;
  fs::create_directory_symlink(drive() / "Music", home.path() / "Music");
  succeed({"add", (home.path() / "Music/song.ogg").string()});
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present"}));

  stick.unmount();
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"unavailable"}));
  EXPECT_EQ(succeed({"forget", "--missing"}).out, "no document is missing\n");
  stick.mount();
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"gone"}));
}

// A plain folder under /mnt on the root file system is no drive: its file is present and opens,
// and once deleted it is gone and forgotten.
TEST_F(Drives, APlainFolderUnderMntIsNoDrive) {
  std::string folder = "/mnt/pelgrin-test-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    GTEST_SKIP() << "cannot make a folder in /mnt: " << std::strerror(errno);
  }
  const MadeFolder made{folder};
  writeText(made.path / "report.txt", "x");
  writeText(made.path / "other.txt", "x");
  succeed({"add", (made.path / "report.txt").string()});
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present"}));
  EXPECT_EQ(succeed({"list"}).out.find("(unavailable)"), std::string::npos);

  fs::remove(made.path / "report.txt");
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"gone"}));
  EXPECT_EQ(succeed({"forget", "--missing"}).out, "forgot \"report.txt\"\n");
}

// A stopped FUSE daemon: list, open and forget --missing answer, the document unavailable and
// kept. (A pelgrin that hung would hold the test until ctest's timeout ends it, and the mount
// with it.)
TEST_F(Drives, AStalledFileSystemIsUnavailableAndNeverHangsPelgrin) {
  if (const std::string reason = pelgrin::testing::fuseUnusable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // A pelgrin that ends with a thread stuck on the stalled file system ends at once, but a leak
  // check at its exit would wait for that thread to stop, which it cannot while it is stuck.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] =
      std::string(sanitizer == nullptr ? "" : sanitizer) + ":detect_leaks=0";
  TemporaryDirectory source;
  TemporaryDirectory point;
  writeText(source.path() / "doc.txt", "x");
  pelgrin::testing::FuseMount fuse(source.path(), point.path());
  succeed({"add", (point.path() / "doc.txt").string()});
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present"}));

  fuse.stopDaemon();
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"unavailable"}));
  EXPECT_NE(succeed({"list"}).out.find("doc.txt  (unavailable)"), std::string::npos);
  EXPECT_EQ(pelgrin({"open", "1"}).err,
            "pelgrin: cannot open \"doc.txt\": its file system is not answering\n");
  EXPECT_EQ(succeed({"forget", "--missing"}).out, "no document is missing\n");
  fuse.resumeDaemon();
  EXPECT_EQ(states(listJson()), (std::vector<std::string>{"present"}));
}

}  // namespace
}  // namespace pelgrin::cli::testing
