// The desktop's record of recent files as the client library reads it: every item the list would
// take, newest by the latest of its three times, one per title; and the first few of them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pelgrin/desktop_recent.h>

#include "tests/support/files.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

struct Bookmark {
  std::string href;
  std::string added, modified, visited;
  std::string title;  // none when empty
};

std::string xbel(const std::vector<Bookmark>& bookmarks) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xbel version=\"1.0\"\n"
      "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
      "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const Bookmark& bookmark : bookmarks) {
    text += "  <bookmark href=\"" + bookmark.href + "\" added=\"" + bookmark.added +
            "\" modified=\"" + bookmark.modified + "\" visited=\"" + bookmark.visited + "\">\n";
    if (!bookmark.title.empty()) text += "    <title>" + bookmark.title + "</title>\n";
    text +=
        "    <info><metadata owner=\"http://freedesktop.org\">\n"
        "      <mime:mime-type type=\"text/plain\"/>\n"
        "      <bookmark:applications><bookmark:application name=\"editor\""
        " exec=\"&apos;editor %u&apos;\" modified=\"" +
        bookmark.modified +
        "\" count=\"1\"/></bookmark:applications>\n"
        "    </metadata></info>\n"
        "  </bookmark>\n";
  }
  return text + "</xbel>\n";
}

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t year2024 = 1'704'067'200 * second;  // 2024-01-01T00:00:00Z

class DesktopRecent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PELGRIN_IMPORT_BUILT) GTEST_SKIP() << "built without GLib, so without the xbel plugin";
  }
  // The file:// URI of a file made in the test's directory.
  std::string document(const std::string& name) const {
    writeText(directory.path() / name, name);
    return "file://" + (directory.path() / name).string();
  }

  testing::TemporaryDirectory directory;
  fs::path recent = directory.path() / "recently-used.xbel";
};

TEST_F(DesktopRecent, ItemsComeNewestFirstByTheirLatestTimeOnePerTitle) {
  const std::string early = "2024-01-01T00:00:00Z";
  writeText(recent,
            xbel({
                {document("added.txt"), "2024-01-01T00:00:05Z", early, early, ""},
                {document("modified.txt"), early, "2024-01-01T00:00:04.25Z", early, ""},
                {document("visited.txt"), early, early, "2024-01-01T00:00:06Z", ""},
                // An older item of a title that a newer one has, and one whose file is gone.
                {document("old.txt"), early, early, "2024-01-01T00:00:01Z", "visited.txt"},
                {"file://" + (directory.path() / "gone.txt").string(), early, early,
                 "2024-01-01T00:00:09Z", ""},
                {document("page.html"), early, "2024-01-01T00:00:02Z", early, "A page"},
            }));
  const std::vector<DesktopRecentItem> items = readDesktopRecentItems(recent).value();
  ASSERT_EQ(items.size(), 4u);
  const std::string uri = "file://" + directory.path().string();
  EXPECT_EQ(items[0].document, (Document{"visited.txt", uri + "/visited.txt"}));
  EXPECT_EQ(items[0].visited, year2024 + 6 * second);
  EXPECT_EQ(items[1].document, (Document{"added.txt", uri + "/added.txt"}));
  EXPECT_EQ(items[1].visited, year2024 + 5 * second);
  EXPECT_EQ(items[2].document, (Document{"modified.txt", uri + "/modified.txt"}));
  EXPECT_EQ(items[2].visited, year2024 + 4 * second + 250'000);
  EXPECT_EQ(items[3].document, (Document{"A page", uri + "/page.html"}));
  EXPECT_EQ(items[3].visited, year2024 + 2 * second);

  // readDesktopRecent gives the first documents of the same items.
  const std::vector<Document> firstTwo = readDesktopRecent(recent, 2).value();
  ASSERT_EQ(firstTwo.size(), 2u);
  EXPECT_EQ(firstTwo[0], items[0].document);
  EXPECT_EQ(firstTwo[1], items[1].document);
  EXPECT_EQ(readDesktopRecent(recent).value().size(), 4u);
  EXPECT_TRUE(readDesktopRecent(recent, 0).value().empty());
}

// Only what names an existing regular file of this machine becomes a document: nothing that
// would open something else, or nothing at all.
TEST_F(DesktopRecent, OnlyFileUrisOfExistingRegularFilesOfThisMachineAreTaken) {
  const std::string uri = "file://" + directory.path().string();
  document("a.txt");
  fs::create_directory(directory.path() / "sub");
  document("sub/b.txt");
  ASSERT_EQ(::mkfifo((directory.path() / "fifo").c_str(), 0600), 0);
  const std::string refused[] = {
      "https://example.org/page",
      "a.txt",
      "--help",
      "-rf",
      uri + "/a.txt%00.png",
      uri + "/sub%2Fb.txt",
      uri + "/sub%2fb.txt",
      "file://elsewhere.example" + directory.path().string() + "/a.txt",
      uri + "/sub",
      uri + "/fifo",
      uri + "/missing.txt",
      "file:a.txt",
      "file://",
  };
  std::vector<Bookmark> bookmarks;
  for (const std::string& href : refused) {
    bookmarks.push_back(
        {href, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z", ""});
  }
  const std::string taken[] = {uri + "/a.txt",
                               "FILE://localhost" + directory.path().string() + "/sub/b.txt"};
  for (const std::string& href : taken) {
    bookmarks.push_back(
        {href, "2023-01-01T00:00:00Z", "2023-01-01T00:00:00Z", "2023-01-01T00:00:00Z", ""});
  }
  writeText(recent, xbel(bookmarks));
  const std::vector<DesktopRecentItem> items = readDesktopRecentItems(recent).value();
  std::vector<std::string> commands;
  for (const DesktopRecentItem& item : items) {
    commands.push_back(item.document.command);
  }
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (std::vector<std::string>{taken[1], taken[0]}));
}

TEST_F(DesktopRecent, AFileThatIsNotARecordFailsWithItsPath) {
  writeText(recent, "<html/>");
  const auto items = readDesktopRecentItems(recent);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().kind, ErrorKind::malformed);
  EXPECT_EQ(items.error().path, recent.string());
  const auto documents = readDesktopRecent(directory.path() / "missing");
  ASSERT_FALSE(documents);
  EXPECT_EQ(documents.error().kind, ErrorKind::readFailed);
  EXPECT_EQ(documents.error().path, (directory.path() / "missing").string());
}

}  // namespace
}  // namespace pelgrin
