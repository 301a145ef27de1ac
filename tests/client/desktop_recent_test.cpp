// The desktop's record of recent files as the client library reads it: every item the list would
// take, newest by the latest of its three times, one per title; and the first few of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <pelgrin/desktop_recent.h>

#include "hostplatform/services/whole_file.h"
#include "tests/support/files.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

// One bookmark as xbel() writes it, in the brace order href, added, modified, visited, title; the
// times go in as given, so a test can pass text that is no time at all.
struct Bookmark {
  std::string href;
  std::string added, modified, visited;
  std::string title;  // none when empty
};

// Builds a whole record: the header with the bookmark and mime namespaces, then for each bookmark
// its href and three times as attributes, an optional title, and metadata naming one application.
// Hrefs and titles are pasted in without escaping.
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
    // The application "editor" is what the first test reads back in items[3].applications.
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

// Times are in microseconds, so "2024-01-01T00:00:04.25Z" is expected as year2024 + 4 * second +
// 250'000.
constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t year2024 = 1'704'067'200 * second;  // 2024-01-01T00:00:00Z

class DesktopRecent : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips every test of this fixture.
    if (!PELGRIN_IMPORT_BUILT) GTEST_SKIP() << "built without GLib, so without the xbel plugin";
  }
  // The file:// URI of a file made in the test's directory.
  std::string document(const std::string& name) const {
    // The file holds its own name, so it exists and is a regular file, which an item needs in
    // order to be taken.
    writeText(directory.path() / name, name);
    return "file://" + (directory.path() / name).string();
  }

  testing::TemporaryDirectory directory;
  // This depends on directory being declared first, since members are initialised in declaration
  // order.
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
  EXPECT_EQ(items[3].applications, std::vector<std::string>{"editor"});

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
  // The refused hrefs cover another scheme, bare names and option-like text, an encoded NUL or
  // slash in either case, another host, a folder, a FIFO, a missing file, "file:" without slashes,
  // and an empty path. The taken ones include an upper-case scheme with the host localhost.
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

// A file that is no record is malformed, and a missing one fails to read; both errors carry the
// path.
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

std::vector<std::string> commandsOf(const std::vector<DesktopRecentItem>& items) {
  std::vector<std::string> commands;
  for (const DesktopRecentItem& item : items) commands.push_back(item.document.command);
  return commands;
}

// A query keeps what `wanted` accepts, of those the newest `most` whose files exist, one per
// title; `wanted` sees every local item in the record's order, its file there or not.
TEST_F(DesktopRecent, AQueryKeepsTheNewestItemsItWants) {
  const std::string a = document("a.txt"), b = document("b.txt"), c = document("c.txt"),
                    d = document("d.txt");
  const std::string gone = "file://" + (directory.path() / "gone.txt").string();
  // Gives a single-digit second only, so seconds must be 0 to 9.
  const auto at = [](int seconds) { return "2024-01-01T00:00:0" + std::to_string(seconds) + "Z"; };
  const auto bookmark = [&](const std::string& href, int seconds, std::string title = "") {
    return Bookmark{href, at(seconds), at(seconds), at(seconds), std::move(title)};
  };
  writeText(recent, xbel({bookmark(a, 1), bookmark("https://example.org/x", 8), bookmark(gone, 9),
                          bookmark(b, 4, "Shared"), bookmark(c, 3), bookmark(d, 2, "Shared"),
                          bookmark(a, 5)}));
  // Strictly later: with after(3), c at exactly 3 s is not wanted, so a and b remain and most = 1
  // keeps a.
  const auto after = [](int seconds) {
    return [seconds](const DesktopRecentItem& item) {
      return item.visited > year2024 + seconds * second;
    };
  };
  // The largest size_t stands for no limit on the count.
  constexpr std::size_t all = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::function<bool(const DesktopRecentItem&)> wanted;
    std::size_t most;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"all", nullptr, all, {a, b, c}},
      {"the newest two", nullptr, 2, {a, b}},
      {"none", nullptr, 0, {}},
      {"wanted after 2 s", after(2), all, {a, b, c}},
      {"wanted after 3 s, one", after(3), 1, {a}},
      {"wanted: none", [](const DesktopRecentItem&) { return false; }, all, {}},
  };
  for (const Case& c : cases) {
    DesktopRecordQuery query;
    query.wanted = c.wanted;
    query.most = c.most;
    EXPECT_EQ(commandsOf(readDesktopRecentItems(recent, query).value()), c.expected) << c.name;
  }

  std::vector<std::string> shown;
  // wanted sees gone and d, which are dropped later, and a twice, but not the https item, which is
  // not local.
  const DesktopRecordQuery watching{.wanted = [&](const DesktopRecentItem& item) {
    shown.push_back(item.document.command);
    return true;
  }};
  ASSERT_TRUE(readDesktopRecentItems(recent, watching));
  EXPECT_EQ(shown, (std::vector<std::string>{a, gone, b, c, d, a}));

  // An exception thrown by wanted comes back as the call's error, with the "unexpected failure: "
  // prefix on its message.
  const DesktopRecordQuery throwing{
      .wanted = [](const DesktopRecentItem&) -> bool { throw std::runtime_error("no more"); }};
  EXPECT_EQ(readDesktopRecentItems(recent, throwing).error().reason, "unexpected failure: no more");
}

// A record of many chunks, its titles cut across them, reads as one.
TEST_F(DesktopRecent, ARecordLargerThanAChunkIsReadWhole) {
  std::vector<Bookmark> bookmarks;
  for (int i = 0; i < 400; ++i) {
    // Built by appending: GCC 12's Release build warns of an overlapping copy in "f" + ....
    std::string name(1, 'f');
    name += std::to_string(i);
    name += ".txt";
    bookmarks.push_back({document(name), "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z",
                         "2024-01-01T00:00:00Z", std::string(300, 'x') + name});
  }
  writeText(recent, xbel(bookmarks));
  ASSERT_GT(fs::file_size(recent), std::uintmax_t{256} << 10);
  const std::vector<DesktopRecentItem> items = readDesktopRecentItems(recent).value();
  ASSERT_EQ(items.size(), 400u);
  EXPECT_EQ(items[0].document.title, std::string(300, 'x') + "f0.txt");
  EXPECT_EQ(items[399].document.title, std::string(300, 'x') + "f399.txt");
}

// What is no whole bookmark file, cut or not well-formed, is malformed, and names the file.
TEST_F(DesktopRecent, WhatIsNoWholeRecordIsMalformed) {
  // whole is a valid record; each case is checked to be malformed and to name the file.
  const std::string whole = xbel({{document("a.txt"), "2024-01-01T00:00:00Z",
                                   "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z", "A"}});
  // An open bookmark element with an href; the cases complete it with and without times.
  const std::string bookmark = "<xbel><bookmark href=\"" + document("b.txt") + "\" ";
  // "cut in an element" ends inside "<title>" at "<tit". "cut before the end" drops the final
  // eight characters, which are exactly "</xbel>" and its newline.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"cut in an element", whole.substr(0, whole.find("<title>") + 4)},
      {"cut before the end", whole.substr(0, whole.size() - 8)},
      {"not well-formed", "<xbel><bookmark></xbel></bookmark>"},
      {"not UTF-8", "<xbel><title>\xff</title></xbel>"},
      {"no time", bookmark + "/></xbel>"},
      {"a time that is none", bookmark + "added=\"yesterday\"/></xbel>"},
      {"no href", "<xbel><bookmark added=\"2024-01-01T00:00:00Z\"/></xbel>"},
  };
  for (const auto& [name, text] : cases) {
    writeText(recent, text);
    const auto items = readDesktopRecentItems(recent);
    ASSERT_FALSE(items) << name;
    EXPECT_EQ(items.error().kind, ErrorKind::malformed) << name;
    EXPECT_EQ(items.error().path, recent.string()) << name;
  }
}

// A pipe is refused at once when the query wants regular files only, and otherwise read while it
// gives something: one that stalls ends the read with a reason.
TEST_F(DesktopRecent, APipeIsReadOnlyWhenAskedAndNeverWaitedForLong) {
  using namespace std::chrono_literals;
  const fs::path fifo = directory.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO read-write does not block, and the open write end keeps reads from ever
  // seeing end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
  ASSERT_GE(writer, 0);
  // With pipes = false the FIFO is refused before any read, so the stalled writer costs nothing.
  const auto refused = readDesktopRecentItems(fifo, {.pipes = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::readFailed);
  EXPECT_EQ(refused.error().reason, "Not a regular file");

  // pipePatience() is a shared setting. It is shortened so the stall ends in 200 ms, and restored
  // before any ASSERT can return early, so the other tests keep the default.
  const auto saved = host::files::pipePatience();
  host::files::pipePatience() = 200ms;
  const auto stalled = readDesktopRecentItems(fifo);
  host::files::pipePatience() = saved;
  ::close(writer);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, ErrorKind::readFailed);
  // The reason names the patience that was set, here 200 ms.
  EXPECT_EQ(stalled.error().reason, "a pipe that gave nothing for 200 ms");
}

}  // namespace
}  // namespace pelgrin
