// Documents' states: the mount table's rules on paths alone, then real mounts (as root, in a
// mount namespace of this program's own): a drive taken away and brought back, without its file
// and with it, and a FUSE file system whose daemon is stopped, answered within the bound without
// stacking stuck threads.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pelgrin/document_state.h>
#include <pelgrin/documents.h>
#include <pelgrin/mount_watch.h>

#include "client/mount_table.h"
#include "tests/support/files.h"
#include "tests/support/mounts.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Before any thread starts.
const std::string mountsUnusable = testing::isolateMounts();

constexpr std::string_view table =
    "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /run rw - tmpfs tmpfs rw\n"
    "24 22 0:22 / /media/u/Stick rw - vfat /dev/sdb1 rw\n"
    "25 22 0:23 / /home/u/My\\040Share rw shared:1 - fuse.sshfs u@h: rw\n"
    "26 22 0:24 / /srv rw - nfs4 h:/srv rw\n"
    "27 26 0:25 / /srv/over rw - ext4 /dev/sdc1 rw\n"
    "not a mount line\n"
    "28 22 0:26 / /data rw - ext4 /dev/sdd1 rw\n"
    "29 28 0:27 / /data rw - xfs /dev/sde1 rw\n";

TEST(MountTable, APathLiesOnItsDeepestMount) {
  const std::vector<client::Mount> mounts = client::parseMountInfo(table);
  ASSERT_EQ(mounts.size(), 8u);
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/a.txt", "ext4"},
      {"/home/u/My Share/a.txt", "fuse.sshfs"},
      {"/home/u/My Shared/a.txt", "ext4"},
      {"/srv/a", "nfs4"},
      {"/srv/over/a", "ext4"},
      {"/data/a", "xfs"},  // the later of two on one point is on top
      {"/run", "tmpfs"},
  };
  for (const auto& [path, type] : cases) {
    const client::Mount* mount = client::mountOf(mounts, path);
    ASSERT_NE(mount, nullptr) << path;
    EXPECT_EQ(mount->type, type) << path;
  }
  EXPECT_EQ(client::mountOf({}, "/a"), nullptr);
  for (const char* type : {"nfs", "nfs4", "cifs", "fuse", "fuse.bindfs", "fuseblk", "autofs"}) {
    EXPECT_TRUE(client::mayStall(type)) << type;
  }
  for (const char* type : {"ext4", "tmpfs", "vfat", "btrfs", "fusectl"}) {
    EXPECT_FALSE(client::mayStall(type)) << type;
  }
}

TEST(MountTable, ADrivesFolderWithNothingMountedIsAway) {
  const std::vector<client::Mount> mounts = client::parseMountInfo(table);
  const std::pair<const char*, const char*> cases[] = {
      {"/media/u/Stick/a.txt", ""},                        // mounted
      {"/media/u/Other/a.txt", "/media/u/Other"},          // a folder left behind, or none
      {"/media/u/Other/sub/a.txt", "/media/u/Other"},      //
      {"/media/u/Other", ""},                              // the folder is no document on it
      {"/run/media/u/Other/a.txt", "/run/media/u/Other"},  // /run is mounted above the drives
      {"/mnt/Other/a.txt", "/mnt/Other"},                  //
      {"/mnt/a.txt", ""},                                  //
      {"/mediafiles/u/Other/a.txt", ""},
      {"/home/u/a.txt", ""},
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(client::unmountedDriveFolder(mounts, path).value_or(""), folder) << path;
  }
  // A disk mounted on /mnt itself holds folders, not drives.
  const std::vector<client::Mount> onMnt = client::parseMountInfo(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "23 22 8:2 / /mnt rw - ext4 /dev/sdb1 rw\n");
  EXPECT_FALSE(client::unmountedDriveFolder(onMnt, "/mnt/projects/a.txt"));
}

TEST(DocumentStates, LocalFilesAreLookedAtAndOthersAreNot) {
  TemporaryDirectory files;
  testing::writeText(files / "here.txt", "x");
  const std::vector<std::string> commands = {
      files / "here.txt",
      fileUri(files.path() / "here.txt"),
      files / "missing.txt",
      fileUri(files.path() / "missing.txt"),
      files / "here.txt/below",  // a folder on its way is a file
      files / "gone/../here.txt",
      "https://example.org/missing.txt",
      "file://elsewhere/missing.txt",
      "missing.txt",
      "",
  };
  const std::vector<DocumentState> expected = {
      DocumentState::present, DocumentState::present, DocumentState::gone,
      DocumentState::gone,    DocumentState::gone,    DocumentState::present,
      DocumentState::present, DocumentState::present, DocumentState::present,
      DocumentState::present,
  };
  EXPECT_EQ(documentStates(commands), expected);
  EXPECT_TRUE(isMissing(commands[2]));
  EXPECT_FALSE(isMissing(commands[0]));
  EXPECT_EQ(stateName(DocumentState::notAnswering), "unavailable");
  EXPECT_EQ(unavailableReason(DocumentState::notConnected), "drive not connected");
}

class RealMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mountsUnusable.empty()) GTEST_SKIP() << mountsUnusable;
    fs::create_directory(drive());
  }
  fs::path drive() const { return files.path() / "drive"; }

  TemporaryDirectory files;  // made first, removed last: after every mount on it is gone
};

// A drive taken away keeps its documents unavailable, whether its folder stays or goes; back
// with the file, they are present again. The mount table's descriptor tells each change.
TEST_F(RealMounts, ADriveTakenAwayIsUnavailableAndComesBack) {
  Result<MountWatch> watch = MountWatch::start();
  ASSERT_TRUE(watch) << watch.error().message();
  const auto changed = [&] {
    pollfd table{watch->fileDescriptor(), POLLPRI, 0};
    return ::poll(&table, 1, 0) == 1 && (table.revents & POLLPRI) != 0;
  };
  testing::TmpfsMount mount(drive());
  EXPECT_TRUE(changed());
  EXPECT_FALSE(changed());
  testing::writeText(drive() / "doc.txt", "x");
  const std::string command = fileUri(drive() / "doc.txt");
  EXPECT_EQ(documentState(command), DocumentState::present);

  mount.unmount();
  EXPECT_TRUE(changed());
  EXPECT_EQ(documentState(command), DocumentState::notConnected);
  EXPECT_FALSE(isMissing(command));

  mount.mount();
  EXPECT_EQ(documentState(command), DocumentState::gone);  // the drive is back without the file
  testing::writeText(drive() / "doc.txt", "x");
  EXPECT_EQ(documentState(command), DocumentState::present);
}

// A file is judged where its links lead: onto a drive that is taken away, it is away, not gone;
// a link whose target is deleted on a local disk is gone. A drive's folder under /mnt is away
// only while it is missing or empty: a plain folder there holding files is no drive.
TEST_F(RealMounts, FilesAreJudgedWhereTheyLeadAndByWhatIsThere) {
  testing::TmpfsMount mount(drive());
  fs::create_directory(drive() / "Music");
  testing::writeText(drive() / "Music/song.ogg", "x");
  testing::writeText(files / "target.txt", "x");
  fs::create_directory_symlink(drive() / "Music", files.path() / "Music");
  fs::create_symlink(files.path() / "target.txt", files.path() / "link.txt");
  const std::string song = files / "Music/song.ogg";
  const std::string link = files / "link.txt";
  EXPECT_EQ(documentStates(std::vector{song, link}),
            (std::vector{DocumentState::present, DocumentState::present}));
  mount.unmount();
  fs::remove(files.path() / "target.txt");
  EXPECT_EQ(documentStates(std::vector{song, link}),
            (std::vector{DocumentState::notConnected, DocumentState::gone}));

  std::string folder = "/mnt/pelgrin-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr) << "cannot make a folder in /mnt";
  const std::string report = folder + "/report.txt";
  testing::writeText(report, "x");
  EXPECT_EQ(documentState(report), DocumentState::present);
  testing::writeText(folder + "/other.txt", "x");
  fs::remove(report);
  EXPECT_EQ(documentState(report), DocumentState::gone);
  fs::remove(folder + "/other.txt");
  EXPECT_EQ(documentState(report), DocumentState::notConnected);  // an empty drive's folder
  fs::remove(folder);
  EXPECT_EQ(documentState(report), DocumentState::notConnected);  // and none
}

// A stalled FUSE daemon: the first look waits out the bound and no longer, every later one is
// answered at once, by the one thread that is stuck; files elsewhere are answered all the same.
TEST_F(RealMounts, AStalledFileSystemIsNotAnsweringWithinTheBound) {
  if (const std::string reason = testing::fuseUnusable(); !reason.empty()) GTEST_SKIP() << reason;
  fs::create_directory(files.path() / "source");
  testing::writeText(files.path() / "source/doc.txt", "x");
  testing::writeText(files / "local.txt", "x");
  testing::FuseMount fuse(files.path() / "source", drive());
  const std::vector<std::string> commands = {drive() / "doc.txt", drive() / "missing.txt",
                                             files / "local.txt"};
  EXPECT_EQ(documentStates(commands),
            (std::vector<DocumentState>{DocumentState::present, DocumentState::gone,
                                        DocumentState::present}));
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
  };

  fuse.stopDaemon();
  const std::vector<DocumentState> stalled = {DocumentState::notAnswering,
                                              DocumentState::notAnswering, DocumentState::present};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(documentStates(commands), stalled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const auto stuck = threads();
  for (int again = 0; again < 3; ++again) EXPECT_EQ(documentStates(commands), stalled);
  EXPECT_EQ(threads(), stuck);

  fuse.resumeDaemon();
  EXPECT_EQ(documentStates(commands, std::chrono::seconds(10))[0], DocumentState::present);
}

// Many stalled file systems in one look: all are answered within the one bound, each holds one
// helper at most, and the helpers stay under their cap however many stall.
TEST_F(RealMounts, ManyStalledFileSystemsShareOneBound) {
  if (const std::string reason = testing::fuseUnusable(); !reason.empty()) GTEST_SKIP() << reason;
  constexpr int count = 20;
  fs::create_directory(files.path() / "source");
  testing::writeText(files.path() / "source/doc.txt", "x");
  std::vector<std::unique_ptr<testing::FuseMount>> mounts;
  std::vector<std::string> commands;
  for (int i = 0; i < count; ++i) {
    const fs::path point = files.path() / ("stalled-" + std::to_string(i));
    fs::create_directory(point);
    mounts.push_back(std::make_unique<testing::FuseMount>(files.path() / "source", point));
    commands.push_back(point / "doc.txt");
  }
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
  };
  EXPECT_EQ(documentStates(commands, std::chrono::seconds(10)),
            std::vector<DocumentState>(count, DocumentState::present));
  const auto before = threads();
  for (auto& mount : mounts) mount->stopDaemon();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(documentStates(commands),
            std::vector<DocumentState>(count, DocumentState::notAnswering));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_LE(threads(), before + 16) << "a cap on the stuck helpers";
  const auto stuck = threads();
  EXPECT_EQ(documentStates(commands),
            std::vector<DocumentState>(count, DocumentState::notAnswering));
  EXPECT_EQ(threads(), stuck);
  for (auto& mount : mounts) mount->resumeDaemon();
}

}  // namespace
}  // namespace pelgrin
