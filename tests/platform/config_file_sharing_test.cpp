// Several ConfigFile objects on one file, as several processes hold it: each sees what the others
// flushed, no flush throws away what another wrote, writers wait for each other's lock, and a
// failed flush drops its changes, holding what the file holds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostplatform/services/aside_closer.h"
#include "platform/config_file.h"
#include "tests/support/config_file_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/locks.h"
#include "tests/support/processes.h"
#include "tests/support/text.h"

namespace {

using namespace pelgrin::testing;

// One step that an object takes in group "Recent".
struct Step {
  enum class Kind { write, erase, record } kind;
  std::string key;
  std::string value;
};
Step write(std::string key, std::string value) {
  return {Step::Kind::write, std::move(key), std::move(value)};
}
Step erase(std::string key) {
  return {Step::Kind::erase, std::move(key), {}};
}
// What the recent list does to record a document, on a list of at most three: the key goes
// last, then the first ones go until three are left.
Step record(std::string key) {
  return {Step::Kind::record, std::move(key), "new"};
}
constexpr std::uint16_t recordLimit = 3;

void take(ConfigFile& file, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    file.selectGroup("Recent");
    switch (step.kind) {
      case Step::Kind::write:
        file.writeKey(ByteString(step.key), ByteString(step.value));
        break;
      case Step::Kind::erase:
        file.deleteKey(ByteString(step.key));
        break;
      case Step::Kind::record:
        file.writeKey(ByteString(step.key), ByteString(step.value));
        for (std::uint16_t n = file.keyCount(); n > recordLimit; --n) {
          file.deleteKey(file.keyName(0));
        }
        break;
    }
  }
}

class SharedFile : public ConfigFileTest {};

TEST_F(SharedFile, AChangedFileIsReadAgainAtTheNextSelectGroup) {
  struct Case {
    const char* name;
    void (*change)(const SharedFile& test);
    Entries expected;
  };
  const Case cases[] = {
      {"another object's flush",
       [](const SharedFile& test) {
         auto other = test.opened();
         take(*other, {erase("a"), write("c", "3")});
         ASSERT_TRUE(other->flush());
       },
       {{"b", "2"}, {"c", "3"}}},
      // The same size, perhaps within the same tick of the clock: only the inode tells, and the
      // reader holds the old one open, so the new file cannot have its number.
      {"a file of the same size renamed over it",
       [](const SharedFile& test) { test.replaceBehindOurBack("[Recent]\nx=1\ny=2\n"); },
       {{"x", "1"}, {"y", "2"}}},
      // A file system may give a new file the inode number that a removed one had: the old
      // inode is held open so that this cannot happen to the one the reader compares with.
      {"a file of the same size and time where the old one's inode was freed",
       [](const SharedFile& test) {
         struct stat old {};
         ASSERT_EQ(::stat(test.path.c_str(), &old), 0);
         test.replaceBehindOurBack("[Recent]\nq=1\nr=2\n");
         const std::string again = test.directory / "again";
         writeText(again, "[Recent]\nx=1\ny=2\n");
         const timespec times[2] = {old.st_atim, old.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, again.c_str(), times, 0), 0);
         ASSERT_EQ(::rename(again.c_str(), test.path.c_str()), 0);
       },
       {{"x", "1"}, {"y", "2"}}},
      {"rewritten in place to another size",
       [](const SharedFile& test) { writeText(test.path, "[Recent]\nb=2\n"); },
       {{"b", "2"}}},
      {"removed", [](const SharedFile& test) { fs::remove(test.path); }, {}},
  };
  // The reader last read the file, or last wrote it.
  for (const bool readerFlushed : {false, true}) {
    for (const Case& c : cases) {
      fs::remove(path);
      writeText(path, "[Recent]\na=1\nb=2\n");
      auto reader = opened();
      if (readerFlushed) {
        ASSERT_TRUE(reader->flush());
      }
      ASSERT_EQ(entriesOf(*reader, "Recent"), (Entries{{"a", "1"}, {"b", "2"}})) << c.name;
      c.change(*this);
      // Positions hold still between two selectGroup calls, whatever happens on disk.
      EXPECT_EQ(reader->keyCount(), 2) << c.name;
      EXPECT_EQ(reader->keyName(0).view(), "a") << c.name;
      EXPECT_EQ(entriesOf(*reader, "Recent"), c.expected) << c.name << readerFlushed;
    }
  }
}

TEST_F(SharedFile, AFileThatTurnsUnreadableReadsEmptyAndIsNotWritten) {
  writeText(path, "[Recent]\na=1\n");
  auto reader = opened();
  fs::remove(path);
  fs::create_directory(path);
  const ErrorWatch errors;
  EXPECT_EQ(entriesOf(*reader, "Recent"), Entries{});
  ASSERT_TRUE(errors.newError());
  EXPECT_EQ(errors.newError()->reason, std::strerror(EISDIR));
  reader->writeKey("k", "v");
  EXPECT_FALSE(reader->flush());
  EXPECT_TRUE(fs::is_empty(path));

  fs::remove(path);
  writeText(path, "[Recent]\nb=2\n");
  EXPECT_EQ(entriesOf(*reader, "Recent"), (Entries{{"b", "2"}}))
      << "readable again, without the refused change";
}

// The other object flushes between our steps and our flush: its changes stay, ours land on top.
TEST_F(SharedFile, AFlushKeepsWhatAnotherFlushedMeanwhile) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<Step> others;
    std::vector<Step> ours;
    std::string after;
  };
  const Case cases[] = {
      {"both add a key",
       "[Recent]\na=1\n",
       {write("x", "1")},
       {write("y", "2")},
       "[Recent]\na=1\nx=1\ny=2\n"},
      {"both record and trim: the list may hold more than its limit until the next record",
       "[Recent]\na=1\nb=2\nc=3\n",
       {record("x")},
       {record("y")},
       "[Recent]\nb=2\nc=3\nx=new\ny=new\n"},
      {"both delete the same key",
       "[Recent]\na=1\nb=2\n",
       {erase("a")},
       {erase("a"), write("c", "3")},
       "[Recent]\nb=2\nc=3\n"},
      {"a key recorded again meanwhile is not trimmed",
       "[Recent]\na=1\nb=2\nc=3\n",
       {write("a", "1")},
       {record("y")},
       "[Recent]\nb=2\nc=3\na=1\ny=new\n"},
      {"nor is a key recorded again with another value",
       "[Recent]\na=1\nb=2\nc=3\n",
       {write("a", "9")},
       {record("y")},
       "[Recent]\nb=2\nc=3\na=9\ny=new\n"},
      {"deleting a key we never saw leaves the one another added",
       "[Recent]\na=1\n",
       {write("x", "1")},
       {erase("x"), write("y", "2")},
       "[Recent]\na=1\nx=1\ny=2\n"},
      {"of two writes of one key the later flush wins",
       "[Recent]\na=1\n",
       {write("k", "theirs")},
       {write("k", "ours")},
       "[Recent]\na=1\nk=ours\n"},
      {"writing a key another deleted brings it back, last",
       "[Recent]\na=1\nb=2\n",
       {erase("a")},
       {write("a", "5")},
       "[Recent]\nb=2\na=5\n"},
      {"our steps replay in their order",
       "[Recent]\na=1\nb=2\n",
       {write("x", "1")},
       {write("c", "3"), erase("c"), write("a", "4"), erase("b"), write("b", "6")},
       "[Recent]\nx=1\na=4\nb=6\n"},
  };
  for (const Case& c : cases) {
    writeText(path, c.before);
    auto ours = opened();
    take(*ours, c.ours);
    {
      auto others = opened();
      take(*others, c.others);
      ASSERT_TRUE(others->flush()) << c.name;
    }
    ASSERT_TRUE(ours->flush()) << c.name;
    EXPECT_EQ(readText(path), c.after) << c.name;
    EXPECT_EQ(entriesOf(*ours, "Recent"), entriesOnDisk(path, "Recent"))
        << c.name << ": after a flush the object reads what the file holds";
  }
}

TEST_F(SharedFile, WhatOthersWroteOutsideOurGroupIsKept) {
  writeText(path, "; top\n[Recent]\na=1\n");
  auto ours = opened();
  take(*ours, {write("b", "2")});
  replaceBehindOurBack("; top\n[Recent]\na=1\n; note\n[Other]\nx=1\n");
  ASSERT_TRUE(ours->flush());
  EXPECT_EQ(readText(path), "; top\n[Recent]\na=1\nb=2\n; note\n[Other]\nx=1\n");
}

TEST_F(SharedFile, UnflushedChangesStayOnTopWhenTheFileIsReadAgain) {
  writeText(path, "[Recent]\na=1\nb=2\n");
  auto ours = opened();
  take(*ours, {write("y", "1"), erase("a")});
  auto others = opened();
  take(*others, {write("x", "2")});
  ASSERT_TRUE(others->flush());
  EXPECT_EQ(entriesOf(*ours, "Recent"), (Entries{{"b", "2"}, {"x", "2"}, {"y", "1"}}));
  ASSERT_TRUE(ours->flush());
  EXPECT_EQ(readText(path), "[Recent]\nb=2\nx=2\ny=1\n");
}

// Whatever step of the flush fails, the file stays as another object left it, the directory
// gains nothing, and the object drops its changes: the next flush writes none of them, and the
// object holds what the other wrote.
TEST_F(SharedFile, AFailedFlushDropsItsChanges) {
  for (const Fault& fault : {faults::lockFileCannotBeMade, faults::lockCannotBeTaken,
                             faults::readFails, faults::diskFull, faults::renameFails}) {
    directory.clear();
    writeText(path, "[Recent]\na=1\n");
    auto ours = opened();
    take(*ours, {write("y", "1"), write("z", "3")});
    auto others = opened();
    take(*others, {write("x", "2")});
    ASSERT_TRUE(others->flush()) << fault.name;
    const std::vector<std::string> filesBefore = filesIn(directory.path());
    flushFailing(*ours, fault);
    EXPECT_EQ(readText(path), "[Recent]\na=1\nx=2\n") << fault.name;
    EXPECT_EQ(filesIn(directory.path()), filesBefore) << fault.name;
    take(*ours, {write("w", "4")});
    ASSERT_TRUE(ours->flush()) << fault.name;
    EXPECT_EQ(readText(path), "[Recent]\na=1\nx=2\nw=4\n") << fault.name;
    EXPECT_EQ(entriesOf(*ours, "Recent"), entriesOnDisk(path, "Recent")) << fault.name;
  }
}

// A failed first flush in a fresh directory leaves no lock file behind either.
TEST_F(SharedFile, AFailedFlushRemovesTheLockFileItMade) {
  auto file = opened();
  take(*file, {write("k", "v")});
  flushFailing(*file, faults::renameFails);
  EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{});
  take(*file, {write("k", "v")});
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(filesIn(directory.path()),
            (std::vector<std::string>{".pelgrn.ini.lock", "pelgrn.ini"}));
  EXPECT_EQ(permissionsOf(directory / ".pelgrn.ini.lock"), 0600);
}

// The lock guards the file itself: through a symbolic link it lies beside the link's target,
// where every writer finds it however it names the file.
TEST_F(SharedFile, TheLockFileLiesBesideTheFileALinkNames) {
  fs::create_directory(directory / "real");
  writeText(directory / "real/list.ini", "[Recent]\na=1\n");
  fs::create_symlink("real/list.ini", path);
  auto viaLink = opened();
  ConfigFile direct;
  direct.open(ByteString(directory / "real/list.ini"));
  take(*viaLink, {write("x", "1")});
  take(direct, {write("y", "2")});
  ASSERT_TRUE(viaLink->flush());
  ASSERT_TRUE(direct.flush());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(readText(path), "[Recent]\na=1\nx=1\ny=2\n");
  EXPECT_EQ(filesIn(directory / "real"), (std::vector<std::string>{".list.ini.lock", "list.ini"}));
  EXPECT_EQ(filesIn(directory.path()), (std::vector<std::string>{"pelgrn.ini", "real"}));
}

// While another holds the lock, a flush waits, then reads what the holder wrote. Without the
// wait the child would write its old view over the holder's change.
TEST_F(SharedFile, AFlushWaitsForTheLockAndReadsWhatItsHolderWrote) {
  writeText(path, "[Recent]\na=1\n");
  HeldLock held(directory / ".pelgrn.ini.lock");
  Pipe ready;

  const pid_t child = forkChild([&] {
    held.release();  // the parent's lock is not the child's to hold
    auto file = opened();
    take(*file, {write("child", "2")});
    const char byte = 1;
    const bool told = ::write(ready.writeEnd(), &byte, 1) == 1;
    return told && file->flush() ? 0 : 1;
  });
  ASSERT_NE(child, -1);
  char byte = 0;
  ASSERT_EQ(::read(ready.readEnd(), &byte, 1), 1);
  replaceBehindOurBack("[Recent]\na=1\nholder=1\n");
  held.release();
  ASSERT_TRUE(exitedCleanly(child));
  EXPECT_EQ(readText(path), "[Recent]\na=1\nholder=1\nchild=2\n");
}

// A holder that stops without dying (SIGSTOP, a debugger) must not keep writers waiting for
// ever: the flush gives up, says why, writes nothing, and drops its change. A watch on the
// calling thread hears the wait from its start to its end.
TEST_F(SharedFile, AStuckLockHolderEndsTheWaitWithAReasonAndWritesNothing) {
  using namespace std::chrono_literals;
  writeText(path, "[Recent]\na=1\n");
  const std::string lockPath = directory / ".pelgrn.ini.lock";
  HeldLock stuck(lockPath);
  auto file = opened();
  take(*file, {write("b", "2")});

  const ShortLockPatience patience(200ms);
  const ErrorWatch errors;
  std::vector<std::chrono::milliseconds> heard;
  {
    const host::LockWaitWatch watch([&](const host::LockWait& wait) {
      EXPECT_EQ(wait.path, path);
      heard.push_back(wait.waited);
    });
    EXPECT_FALSE(file->flush());
  }
  const std::optional<host::ServiceFailure> error = errors.newError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, path);
  EXPECT_TRUE(error->reason.starts_with("locked by another process")) << error->reason;
  EXPECT_NE(error->reason.find(lockPath), std::string::npos) << error->reason;
  EXPECT_EQ(readText(path), "[Recent]\na=1\n");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 0ms);
  EXPECT_GE(heard.back(), 200ms);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

  EXPECT_EQ(entriesOf(*file, "Recent"), (Entries{{"a", "1"}}));

  stuck.release();
  take(*file, {write("b", "2")});
  heard.clear();
  {
    const host::LockWaitWatch watch(
        [&](const host::LockWait& wait) { heard.push_back(wait.waited); });
    ASSERT_TRUE(file->flush());
  }
  EXPECT_TRUE(heard.empty()) << "a free lock is taken without a wait";
  EXPECT_EQ(readText(path), "[Recent]\na=1\nb=2\n");
}

// A holder that keeps writing is no stuck holder, however long it keeps the lock: the waiter
// waits for its turn, well past its patience, and then writes on top of what the holder wrote.
TEST_F(SharedFile, AWriterWaitsAsLongAsTheLockHolderMakesProgress) {
  using namespace std::chrono_literals;
  writeText(path, "[Recent]\na=1\n");
  const ShortLockPatience patience(500ms);
  auto file = opened();
  take(*file, {write("waiter", "1")});

  HeldLock busy(directory / ".pelgrn.ini.lock");
  std::atomic<bool> waiting{false};
  std::thread holder([&] {
    while (!waiting) std::this_thread::sleep_for(1ms);
    // A new version every 50 ms, for twice the waiter's patience.
    for (int version = 1; version <= 20; ++version) {
      replaceBehindOurBack("[Recent]\na=1\nholder=" + std::to_string(version) + "\n");
      std::this_thread::sleep_for(50ms);
    }
    busy.release();
  });
  bool flushed = false;
  {
    const host::LockWaitWatch watch([&](const host::LockWait&) { waiting = true; });
    flushed = file->flush();
  }
  holder.join();
  EXPECT_TRUE(flushed);
  EXPECT_EQ(readText(path), "[Recent]\na=1\nholder=20\nwaiter=1\n");
}

// Whether another open of the lock file would have to wait.
bool lockIsHeld(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// A writer keeps the lock file open between its locks. A process that fork made shares that
// descriptor, on which a lock would shut neither out: the child opens its own, waits for the
// lock its parent holds, and leaves the parent's lock as it was.
TEST_F(SharedFile, AForkedChildWaitsForTheLockItsParentHolds) {
  using namespace std::chrono_literals;
  writeText(path, "[Recent]\na=1\n");
  const std::string lockPath = directory / ".pelgrn.ini.lock";
  host::durable::Writer writer;
  writer.setPath(path);
  host::durable::FileIdentity found;
  ASSERT_FALSE(writer.lock(found));
  writer.unlock();
  ASSERT_FALSE(writer.lock(found));  // through the descriptor kept from the first
  ASSERT_TRUE(lockIsHeld(lockPath));

  const ShortLockPatience patience(200ms);
  const pid_t child = forkChild([&] {
    host::durable::FileIdentity seen;
    const std::optional<host::durable::IoError> error = writer.lock(seen);
    writer.unlock();
    return error && error->reason.starts_with("locked by another process") ? 0 : 1;
  });
  ASSERT_NE(child, -1);
  EXPECT_TRUE(exitedCleanly(child));
  EXPECT_TRUE(lockIsHeld(lockPath));
  writer.unlock();
  EXPECT_FALSE(lockIsHeld(lockPath));
}

// How many descriptors of this process hold a file that is no longer linked.
int heldUnlinkedFiles() {
  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.ends_with(" (deleted)")) ++held;
  }
  return held;
}

// The version a reader held goes when the file is replaced, and its descriptor, the replaced
// file's last reference, is closed off the reader's thread: in this process, and in one that
// fork made after the closing thread started.
TEST_F(SharedFile, AReplacedVersionIsLetGoAlsoInAForkedChild) {
  writeText(path, "[Recent]\na=1\n");
  const auto reader = opened();
  const auto replacedAndReread = [&](std::string_view text, const Entries& expected) {
    replaceBehindOurBack(text);
    if (entriesOf(*reader, "Recent") != expected) return false;
    host::durable::waitForClosesAside();
    return heldUnlinkedFiles() == 0;
  };
  EXPECT_TRUE(replacedAndReread("[Recent]\nb=2\n", {{"b", "2"}}));
  const pid_t child = forkChild([&] {
    return replacedAndReread("[Recent]\nc=3\n", {{"c", "3"}}) ? 0 : 1;
  });
  ASSERT_NE(child, -1);
  EXPECT_TRUE(exitedCleanly(child));
  EXPECT_TRUE(replacedAndReread("[Recent]\nd=4\n", {{"d", "4"}}));
}

// Processes that write at the same moment, each its own keys and a flush after every one: at
// the end the file holds every key of every process.
TEST_F(SharedFile, ProcessesWritingAtOnceLoseNothing) {
  constexpr int processes = 8;
  constexpr int keysEach = 25;
  writeText(path, "[Other]\nx=1\n[Recent]\n");
  Pipe go;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    children.push_back(forkChild([&, p] {
      go.closeWriteEnd();
      auto file = opened();  // every process starts from the same view
      char byte = 0;
      if (::read(go.readEnd(), &byte, 1) != 0) return 2;
      bool flushed = true;
      for (int k = 0; k < keysEach; ++k) {
        take(*file, {write(join("p", p, "k", k), "v")});
        flushed = file->flush() && flushed;
      }
      return flushed ? 0 : 1;
    }));
    ASSERT_NE(children.back(), -1);
  }
  go.closeWriteEnd();  // every child reads the end of the pipe at once
  for (const pid_t child : children) EXPECT_TRUE(exitedCleanly(child));

  const Entries onDisk = entriesOnDisk(path, "Recent");
  EXPECT_EQ(onDisk.size(), static_cast<std::size_t>(processes * keysEach));
  for (int p = 0; p < processes; ++p) {
    std::vector<std::string> keysOfProcess;
    for (const auto& [key, value] : onDisk) {
      if (key.starts_with(join("p", p, "k"))) keysOfProcess.push_back(key);
    }
    std::vector<std::string> expected;
    for (int k = 0; k < keysEach; ++k) {
      expected.push_back(join("p", p, "k", k));
    }
    EXPECT_EQ(keysOfProcess, expected) << "each process's keys, in the order it wrote them";
  }
  EXPECT_EQ(entriesOnDisk(path, "Other"), (Entries{{"x", "1"}}));
}

}  // namespace
