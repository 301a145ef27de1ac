// The shared list file: opened once for all live contents, closed with the last one, and every
// content counted whether or not the file could be opened.
#include "hostplatform/test_hooks.h"
#include "tests/system/support.h"

namespace pelgrin::testing {
namespace {

using ListStateTest = ListTest;

// Releasing two of three contents drops liveContents from 3 to 1 and leaves the same listFile
// pointer, so the file belongs to the set of live contents rather than to the first one. Only
// releasing the last clears it, and a fourth content opens a file again.
TEST_F(ListStateTest, OpensOnceForAllContentsAndClosesWithTheLast) {
  platform::ObjectRef first = newContent();
  platform::ConfigFile* file = listState().listFile;
  ASSERT_NE(file, nullptr);
  platform::ObjectRef second = newContent();
  platform::ObjectRef third = newContent();
  EXPECT_EQ(listState().listFile, file);
  EXPECT_EQ(listState().liveContents, 3);

  // Resetting a reference releases its content. Releasing the one that opened the file must not
  // close it while another is alive.
  first.reset();
  second.reset();
  EXPECT_EQ(listState().listFile, file);
  EXPECT_EQ(listState().liveContents, 1);
  third.reset();
  EXPECT_EQ(listState().listFile, nullptr);
  EXPECT_EQ(listState().liveContents, 0);

  platform::ObjectRef fourth = newContent();
  EXPECT_NE(listState().listFile, nullptr);
}

TEST_F(ListStateTest, WithoutSettingsContentsAreCountedAndTheNextOneAsksAgain) {
  // With no settings location, no file opens, but the content is still counted. Setting a
  // directory lets the next content open the file, so a failed open is retried rather than
  // remembered.
  host::useNoSettings();
  platform::ObjectRef first = newContent();
  EXPECT_EQ(listState().listFile, nullptr);
  EXPECT_EQ(listState().liveContents, 1);

  host::useSettingsDirectory(directory.path().string());
  platform::ObjectRef second = newContent();
  EXPECT_NE(listState().listFile, nullptr);
  EXPECT_EQ(listState().liveContents, 2);
}

TEST_F(ListStateTest, WithoutMemoryForTheFileTheContentIsStillCounted) {
  host::failAllocationsAfter(1);  // the content itself, not its list file
  platform::ObjectRef content = newContent();
  host::stopFailingAllocations();
  // The remaining checks assume the one allowed allocation went to the content and only the list
  // file's allocation failed.
  ASSERT_TRUE(content);
  EXPECT_EQ(listState().listFile, nullptr);
  EXPECT_EQ(listState().liveContents, 1);

  // Allocations succeed again, so this content opens the file that the previous one could not.
  platform::ObjectRef next = newContent();
  EXPECT_NE(listState().listFile, nullptr);
}

TEST_F(ListStateTest, ReadsEntriesByPositionAndEmptyPastTheEnd) {
  writeList({{"a.txt", "file:///a.txt"}, {"b.pdf", "file:///b.pdf"}});
  platform::ObjectRef content = newContent();
  // Positions count from 0: index 1 is the second entry. Index 2 equals the count and 0xFFFF lies
  // far past it; both give empty strings instead of failing.
  EXPECT_EQ(entryCount(), 2);
  EXPECT_EQ(utf8(readEntry(1).title), "b.pdf");
  EXPECT_EQ(utf8(readEntry(1).command), "file:///b.pdf");
  EXPECT_EQ(utf8(readEntry(2).title), "");
  EXPECT_EQ(utf8(readEntry(0xFFFF).command), "");
}

TEST_F(ListStateTest, AMissingFileIsAnEmptyList) {
  platform::ObjectRef content = newContent();
  // A list file is held even though nothing exists at the path, and it reads as zero entries.
  ASSERT_TRUE(hasListFile());
  EXPECT_EQ(entryCount(), 0);
  EXPECT_FALSE(fs::exists(listPath())) << "opening never creates the file";
}

}  // namespace
}  // namespace pelgrin::testing
