// The host client library as hosts use it: a list opened on a directory of its own, documents
// recorded, read back, forgotten; each call's failure given back by that call; the change
// callback; and the watch that a host's event loop polls.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <pelgrin/recent_list.h>

#include "hostplatform/services/system_call_count.h"
#include "platform/config_file.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/locks.h"

namespace pelgrin {
namespace {

using testing::readText;
using testing::writeText;

std::vector<std::string> titles(const std::vector<ListEntry>& entries) {
  std::vector<std::string> result;
  for (const ListEntry& entry : entries) result.push_back(entry.title);
  return result;
}

// Runs `writer` once, as another process would, right after the first look at a file (a stat)
// made while this lives.
class WriterAfterFirstLook : testing::SystemCallsGuard {
 public:
  explicit WriterAfterFirstLook(std::function<void()> writer) {
    pending = std::move(writer);
    realStat = host::durable::systemCalls().stat;
    host::durable::systemCalls().stat = [](const char* path, struct stat* status) {
      const int result = realStat(path, status);
      if (pending) std::exchange(pending, nullptr)();
      return result;
    };
  }
  ~WriterAfterFirstLook() { pending = nullptr; }
  bool wrote() const { return !pending; }

 private:
  static inline std::function<void()> pending;
  static inline int (*realStat)(const char*, struct stat*) = nullptr;
};

class RecentListTest : public ::testing::Test {
 protected:
  RecentList openList() {
    return RecentList::open({directory.path(), PELGRIN_MODULE_PATH}).value();
  }
  std::filesystem::path listFile() const { return directory.path() / "pelgrn.ini"; }

  testing::TemporaryDirectory directory;
};

TEST_F(RecentListTest, RecordsReadsAndForgets) {
  RecentList list = openList();
  EXPECT_EQ(list.entries().value(), std::vector<ListEntry>{});
  ASSERT_TRUE(list.record("Report", "/home/u/report.pdf"));
  ASSERT_TRUE(list.record("Notes", "/home/u/notes.txt"));

  EXPECT_EQ(list.entries().value(),
            (std::vector<ListEntry>{
                {1, ".component:Pelgrin/1", "Notes", "/home/u/notes.txt", "text/plain"},
                {0, ".component:Pelgrin/0", "Report", "/home/u/report.pdf", "application/pdf"},
            }));
  EXPECT_EQ(list.entry(0).value().title, "Report");
  EXPECT_EQ(list.entry(2).error().kind, ErrorKind::noSuchEntry);

  const std::vector<Property> folder = list.properties(".component:Pelgrin").value();
  ASSERT_EQ(folder.size(), 7u);
  EXPECT_EQ(folder[5].name, "Title");
  EXPECT_EQ(folder[5].value, Value{std::string("Recent_Documents")});
  EXPECT_EQ(list.properties(".component:Pelgrin/0")->at(0).value,
            (Value{ContentType{"application/pdf", ""}}));

  EXPECT_EQ(list.forget("Nobody").error().message(), "no entry titled \"Nobody\"");
  ASSERT_TRUE(list.forget("Report"));
  EXPECT_EQ(titles(list.entries().value()), std::vector<std::string>{"Notes"})
      << "a forgotten document is gone for the component too";
  EXPECT_EQ(list.clear().value(), 1u);
  EXPECT_EQ(list.entries().value(), std::vector<ListEntry>{});

  // Several in one write: only the titles the list holds are forgotten, and told.
  for (const char* title : {"a", "b", "c"}) ASSERT_TRUE(list.record(title, "/home/u/x"));
  int changes = 0;
  ASSERT_TRUE(list.onChange([&](const std::string&) { ++changes; }));
  const std::vector<std::string> asked{"a", "nobody", "c"};
  EXPECT_EQ(list.forgetAll(asked).value(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(titles(list.entries().value()), std::vector<std::string>{"b"});
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(list.forgetAll(std::vector<std::string>{"nobody"}).value().empty());
  EXPECT_EQ(changes, 1) << "nothing forgotten, nothing written or told";
}

// Another process forgets a document while a call reads the list: the call answers from the
// version it looked at first, without an entry whose title and command are gone, and the next
// call from the new one.
TEST_F(RecentListTest, OneCallAnswersFromOneVersionOfTheList) {
  writeText(listFile(), "[RecentDocuments]\na=/a\nb=/b\nc=/c\n");
  RecentList list = openList();
  ASSERT_EQ(list.entries()->size(), 3u);
  platform::ConfigFile other;
  other.open(platform::ByteString(listFile().string()));
  other.selectGroup("RecentDocuments");
  {
    // On a thread of its own, which shares none of this thread's looks, as another process.
    const WriterAfterFirstLook forget([&] {
      std::thread([&] {
        other.deleteKey("c");
        EXPECT_TRUE(other.flush());
      }).join();
    });
    const std::vector<ListEntry> entries = list.entries().value();
    ASSERT_TRUE(forget.wrote());
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(entries[0].command, "/c");
  }
  EXPECT_EQ(titles(list.entries().value()), (std::vector<std::string>{"b", "a"}));
}

// A host that stays open looks at the list once per call: a steady listing makes that one
// system call, recording a document the twelve of its write besides, and recording what is the
// newest already writes nothing.
TEST_F(RecentListTest, AHostThatStaysOpenLooksAtTheListOncePerCall) {
  RecentList list = openList();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(list.record("doc" + std::to_string(i), "/doc"));
  const Document documents[] = {{"new", "/new"}, {"newer", "/newer"}};
  ASSERT_TRUE(list.recordAll(std::span(documents, 1)));
  // The first listing of a process reads the MIME database, once for the process's life.
  ASSERT_TRUE(list.entries());
  struct Case {
    const char* call;
    std::function<bool()> make;
    std::uint64_t calls;
  };
  const Case cases[] = {
      {"entries", [&] { return bool(list.entries()); }, 1},
      {"record", [&] { return bool(list.recordAll(std::span(documents + 1, 1))); }, 13},
      {"record the newest", [&] { return bool(list.recordAll(std::span(documents + 1, 1))); }, 1},
      {"entry", [&] { return bool(list.entryTitled("newer")); }, 1},
  };
  for (const Case& c : cases) {
    const host::durable::SystemCallCount count;
    ASSERT_TRUE(c.make()) << c.call;
    EXPECT_LE(count.total(), c.calls) << c.call << ::testing::PrintToString(count.byKind());
  }
  EXPECT_EQ(titles(list.entries().value()).front(), "newer");
}

TEST_F(RecentListTest, TheChangeCallbackHearsEveryRecord) {
  RecentList list = openList();
  std::vector<std::string> heard;
  ASSERT_TRUE(list.onChange([&](const std::string& notice) { heard.push_back(notice); }));
  ASSERT_TRUE(list.record("a", "/a"));
  ASSERT_TRUE(list.entries());  // reading keeps the folder the one told of changes
  ASSERT_TRUE(list.record("b", "/b"));
  EXPECT_EQ(heard, (std::vector<std::string>{"DeleteMe", "DeleteMe"}));

  ASSERT_TRUE(list.onChange(nullptr));
  ASSERT_TRUE(list.record("c", "/c"));
  EXPECT_EQ(heard.size(), 2u);
}

// recordAll is one change: one replacement of the file, one notice, the documents that cannot be
// recorded named and the rest recorded, trimmed to nine as the component trims.
TEST_F(RecentListTest, RecordAllWritesOnceAndSkipsWhatTheListCannotHold) {
  RecentList list = openList();
  ASSERT_TRUE(list.record("old", "/old"));
  std::vector<std::string> heard;
  ASSERT_TRUE(list.onChange([&](const std::string& notice) { heard.push_back(notice); }));
  std::vector<Document> documents;
  for (int i = 0; i < 10; ++i) {
    documents.push_back({"d" + std::to_string(i), "/d" + std::to_string(i)});
  }
  documents.insert(documents.begin() + 2, Document{std::string(maxTextBytes + 1, 't'), "/long"});
  documents.insert(documents.begin() + 4, Document{"/long", std::string(maxTextBytes + 1, 'c')});

  RecordReport report;
  {
    const host::durable::SystemCallCount calls;
    report = list.recordAll(documents).value();
    std::uint64_t renames = 0;
    for (const auto& [name, count] : calls.byKind()) renames += name == "rename" ? count : 0;
    EXPECT_EQ(renames, 1u);
  }
  EXPECT_EQ(report.recorded, 10u);
  ASSERT_EQ(report.skipped.size(), 2u);
  EXPECT_EQ(report.skipped[0].document.command, "/long");
  EXPECT_EQ(report.skipped[0].error.kind, ErrorKind::textTooLong);
  EXPECT_EQ(report.skipped[1].document.title, "/long");
  EXPECT_EQ(heard, std::vector<std::string>{"DeleteMe"});
  EXPECT_EQ(titles(list.entries().value()),
            (std::vector<std::string>{"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8"}));

  // The same again is nothing new: nothing written, the skipped still named.
  const RecordReport again = list.recordAll(documents).value();
  EXPECT_EQ(again.recorded, 0u);
  EXPECT_EQ(again.skipped.size(), 2u);
  EXPECT_EQ(heard.size(), 1u);
}

// Files recorded under their own names stay apart by the shortest end of their folder paths that
// differs; the same file keeps its title; a title given as such replaces.
TEST_F(RecentListTest, FilesOfOneNameStayApart) {
  RecentList list = openList();
  const auto file = [](const std::string& path) { return Document{"README.md", fileUri(path)}; };
  const auto record = [&](std::vector<Document> documents, FileTitles files = FileTitles::apart) {
    return list.recordAll(documents, files).value();
  };
  ASSERT_TRUE(list.record("README.md", "https://example.org/README.md"));
  EXPECT_EQ(record({file("/home/u/a/README.md")}).documents[0].title, "README.md \u2014 a");
  // Of one batch, the older is recorded first; where "— a" is taken, one more folder tells apart.
  const RecordReport batch = record({file("/srv/x/a/README.md"), file("/home/u/b/README.md")});
  EXPECT_EQ(batch.documents[1].title, "README.md \u2014 b");
  EXPECT_EQ(batch.documents[0].title, "README.md \u2014 x/a");
  EXPECT_TRUE(batch.replaced.empty());
  // Recorded again, a file keeps its title; a file at the root is told apart too.
  EXPECT_EQ(record({file("/home/u/a/README.md")}).documents[0].title, "README.md \u2014 a");
  EXPECT_EQ(record({file("/README.md")}).documents[0].title, "README.md \u2014 /");
  // Another name, or a title given, is left as it is: the title given replaces.
  EXPECT_EQ(record({Document{"Read me", fileUri("/home/u/c/README.md")}}).documents[0].title,
            "Read me");
  const RecordReport given = record({file("/home/u/d/README.md")}, FileTitles::asGiven);
  ASSERT_EQ(given.replaced.size(), 1u);
  EXPECT_EQ(given.replaced[0].previousCommand, "https://example.org/README.md");
  EXPECT_EQ(
      titles(list.entries().value()),
      (std::vector<std::string>{"README.md", "Read me", "README.md \u2014 /", "README.md \u2014 a",
                                "README.md \u2014 x/a", "README.md \u2014 b"}));
  // A file named by this machine's name is a local file like any other.
  const Document byHost{"README.md", "file://" + testing::hostName() + "/srv/y/README.md"};
  EXPECT_EQ(record({byHost}).documents[0].title, "README.md \u2014 y");
}

// Once two listed files share a name, each shows the end of its folder that differs, the one
// listed first retitled in its place; the last one left takes the bare name back.
TEST_F(RecentListTest, FilesOfOneNameAreToldApartBothWays) {
  RecentList list = openList();
  const auto file = [](const std::string& path) { return Document{"README.md", fileUri(path)}; };
  ASSERT_TRUE(list.recordAll(std::vector{file("/home/u/a/README.md")}));
  ASSERT_TRUE(list.record("notes", "https://example.org/notes"));
  ASSERT_TRUE(list.recordAll(std::vector{file("/home/u/b/README.md")}));
  EXPECT_EQ(titles(list.entries().value()),
            (std::vector<std::string>{"README.md \u2014 b", "notes", "README.md \u2014 a"}));
  // A third is told apart from them, and one forgotten of three gives no name back.
  ASSERT_TRUE(list.recordAll(std::vector{file("/home/u/c/README.md")}));
  ASSERT_TRUE(list.forget("README.md \u2014 c"));
  EXPECT_EQ(titles(list.entries().value()),
            (std::vector<std::string>{"README.md \u2014 b", "notes", "README.md \u2014 a"}));
  ASSERT_TRUE(list.forget("README.md \u2014 b"));
  const std::vector<ListEntry> left = list.entries().value();
  EXPECT_EQ(titles(left), (std::vector<std::string>{"notes", "README.md"}));
  EXPECT_EQ(left[1].command, fileUri("/home/u/a/README.md"));
}

// A list file that cannot be read fails every call that reads it, as a failure to read, and is
// never written over: whether it could not be read from the start or stopped being readable
// while the list was open.
TEST_F(RecentListTest, AnUnreadableListIsAReadFailureOfEveryCall) {
  RecentList list = openList();
  ASSERT_TRUE(list.record("t", "/t"));
  std::filesystem::remove(listFile());
  std::filesystem::create_directory(listFile());
  const std::vector<Error> errors{
      list.entries().error(),         list.entries().error(),
      list.record("t", "/t").error(), list.properties(".component:Pelgrin/0").error(),
      list.forget("t").error(),       list.clear().error(),
  };
  for (const Error& error : errors) {
    EXPECT_EQ(error.kind, ErrorKind::readFailed);
    EXPECT_EQ(error.message(), "cannot read " + listFile().string() + ": Is a directory");
  }
  EXPECT_TRUE(std::filesystem::is_empty(listFile()));

  std::filesystem::remove(listFile());
  EXPECT_TRUE(list.record("u", "/u")) << "the next call reads the list again";
  EXPECT_EQ(titles(list.entries().value()), std::vector<std::string>{"u"})
      << "the list holds what the file holds: the refused record is not carried";
}

// A write that fails is that call's error only: the file is left as it was, and the calls
// after it know nothing of it.
TEST_F(RecentListTest, AFailedWriteIsTheErrorOfThatCallAlone) {
  writeText(listFile(), "[RecentDocuments]\nkept=/kept\n");
  RecentList list = openList();
  ASSERT_TRUE(list.entries());

  Result<void> recorded;
  Result<void> forgotten;
  {
    const testing::InjectedFault fault(testing::faults::fsyncFails);
    recorded = list.record("new", "/new");
    forgotten = list.forget("kept");
  }

  for (const Result<void>* result : {&recorded, &forgotten}) {
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, ErrorKind::writeFailed);
    EXPECT_EQ(result->error().message(),
              "cannot write " + listFile().string() + ": Input/output error");
    EXPECT_THROW(result->value(), Failure);
  }
  EXPECT_EQ(readText(listFile()), "[RecentDocuments]\nkept=/kept\n");
  EXPECT_TRUE(list.entries());
  EXPECT_TRUE(list.record("after", "/after"));
}

// Another process holds the list's lock and makes no progress: each write waits, telling the
// host from the start, then fails as locked, writing nothing. A refused record leaves no trace:
// the list does not show it, cannot forget it, the callback does not hear it, and the next write
// does not carry it; recording it again after the failure writes it.
TEST_F(RecentListTest, AWriteRefusedForAStuckLockHolderLeavesNoTrace) {
  using namespace std::chrono_literals;
  writeText(listFile(), "[RecentDocuments]\na=/a\n");
  std::vector<std::chrono::milliseconds> waits;
  RecentList list =
      RecentList::open({directory.path(), PELGRIN_MODULE_PATH,
                        [&](std::chrono::milliseconds waited) { waits.push_back(waited); }})
          .value();
  int heard = 0;
  ASSERT_TRUE(list.onChange([&](const std::string&) { ++heard; }));

  testing::HeldLock stuck(directory.path() / ".pelgrn.ini.lock");
  const testing::ShortLockPatience patience(100ms);
  const Document refused{"b", "/b"};
  const std::vector<Error> errors{list.record("b", "/b").error(),
                                  list.recordAll(std::span(&refused, 1)).error(),
                                  list.forget("a").error(), list.clear().error()};
  for (const Error& error : errors) {
    EXPECT_EQ(error.kind, ErrorKind::locked);
    EXPECT_EQ(error.path, listFile().string());
    EXPECT_TRUE(error.reason.starts_with("locked by another process")) << error.reason;
  }
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 0ms), 4) << "each write told from its start";
  EXPECT_EQ(readText(listFile()), "[RecentDocuments]\na=/a\n");
  EXPECT_EQ(heard, 0) << "no write, no change";
  EXPECT_EQ(titles(list.entries().value()), std::vector<std::string>{"a"});
  EXPECT_EQ(list.forget("b").error().kind, ErrorKind::noSuchEntry);

  stuck.release();
  ASSERT_TRUE(list.record("c", "/c"));
  EXPECT_EQ(readText(listFile()), "[RecentDocuments]\na=/a\nc=/c\n");
  EXPECT_EQ(heard, 1);

  {
    const testing::HeldLock again(directory.path() / ".pelgrn.ini.lock");
    ASSERT_FALSE(list.record("b", "/b"));
  }
  const RecordReport retried = list.recordAll(std::span(&refused, 1)).value();
  EXPECT_EQ(retried.recorded, 1u);
  EXPECT_EQ(readText(listFile()), "[RecentDocuments]\na=/a\nc=/c\nb=/b\n");
  EXPECT_EQ(heard, 2);
}

// The list holds a title or command of at most 65,535 bytes of UTF-8; a longer one would be
// stored cut, so it is refused and nothing is written. Ill-formed bytes count as the three-byte
// replacement characters they become.
TEST_F(RecentListTest, TextLongerThanTheListHoldsIsRefused) {
  RecentList list = openList();
  const std::string longest(maxTextBytes, 't');
  ASSERT_TRUE(list.record(longest, "/longest"));
  EXPECT_EQ(list.entries()->at(0).title, longest) << "the longest that fits round-trips";

  const std::string tooLong(maxTextBytes + 1, 't');
  const std::string illFormed(maxTextBytes / 3 + 1, '\xff');
  const std::vector<std::pair<Error, std::string>> refusals{
      {list.record(tooLong, "/c").error(), "the title is 65536 bytes long"},
      {list.record("t", tooLong).error(), "the command is 65536 bytes long"},
      {list.record(illFormed, "/c").error(), "the title is 65538 bytes long"},
      {list.forget(tooLong).error(), "the title is 65536 bytes long"},
  };
  for (const auto& [error, start] : refusals) {
    EXPECT_EQ(error.kind, ErrorKind::textTooLong);
    EXPECT_EQ(error.message(), start + "; the list holds at most 65535 bytes");
  }
  EXPECT_EQ(list.entries()->size(), 1u);
}

// What open could never use is refused by record and recordAll alike, before anything is
// written: recordAll records none of the documents when one is refused.
TEST_F(RecentListTest, DocumentsNoOpenerCouldOpenAreRefused) {
  RecentList list = openList();
  ASSERT_TRUE(list.record("kept", "/kept"));
  const std::string before = readText(listFile());
  const std::pair<Document, std::string> cases[] = {
      {{"", "/c"}, "not recorded: the title is empty"},
      {{"t", ""}, "not recorded: the command is empty"},
      {{"t", "-rf"}, "not recorded: the command \"-rf\" would be read as an option"},
      {{"t", std::string("/a\0b", 4)},
       "not recorded: the command \"/a\" is followed by a NUL character, which no program can be "
       "given"},
  };
  for (const auto& [document, reason] : cases) {
    const Result<void> recorded = list.record(document.title, document.command);
    ASSERT_FALSE(recorded) << reason;
    EXPECT_EQ(recorded.error().kind, ErrorKind::unusableDocument);
    EXPECT_EQ(recorded.error().message(), reason);
  }
  EXPECT_EQ(readText(listFile()), before);

  // A batch records what it can and names the rest.
  std::vector<Document> batch{{"fine", "/fine"}};
  for (const auto& [document, reason] : cases) batch.push_back(document);
  const RecordReport report = list.recordAll(batch).value();
  EXPECT_EQ(report.recorded, 1u);
  ASSERT_EQ(report.skipped.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(report.skipped[i].error.kind, ErrorKind::unusableDocument);
    EXPECT_EQ(report.skipped[i].error.message(), cases[i].second);
  }
  EXPECT_EQ(titles(list.entries().value()), (std::vector<std::string>{"fine", "kept"}));
}

// The list stores ill-formed UTF-8 as replacement characters; the bytes that recorded a title
// find it again, and recording them again is the same document.
TEST_F(RecentListTest, TheBytesThatRecordedATitleFindIt) {
  RecentList list = openList();
  const std::string title = "caf\xe9";
  ASSERT_TRUE(list.record(title, "/cafe"));
  EXPECT_EQ(list.entryTitled(title)->title, "caf\uFFFD");
  const Document again[] = {{title, "/cafe"}};
  EXPECT_EQ(list.recordAll(again)->recorded, 0u);
  const Document moved[] = {{title, "/elsewhere"}};
  EXPECT_EQ(list.recordAll(moved)->replaced.size(), 1u);
}

// The loop as hosts write it, over the value of a temporary Result: the value lives as long as
// the loop (a reference into the temporary would not, and the sanitizer build would say so).
TEST_F(RecentListTest, TheNaturalLoopOverATemporaryResultIsSafe) {
  static_assert(std::is_same_v<decltype(std::declval<Result<std::vector<ListEntry>>>().value()),
                               std::vector<ListEntry>>);
  static_assert(std::is_same_v<decltype(*std::declval<Result<std::string>>()), std::string>);
  RecentList list = openList();
  const std::string longTitle(100, 'x');  // on the heap: a dangling read would show
  ASSERT_TRUE(list.record(longTitle, "/x"));
  ASSERT_TRUE(list.record("Quarterly report", "file:///home/ada/reports/q3.odt"));
  std::vector<std::string> seen;
  for (const ListEntry& entry : list.entries().value()) seen.push_back(entry.title);
  EXPECT_EQ(seen, (std::vector<std::string>{"Quarterly report", longTitle}));
}

TEST_F(RecentListTest, OpeningFailsForAModuleThatCannotBeUsedOrASecondDirectory) {
  const Result<RecentList> missing = RecentList::open({directory.path(), "/nonexistent/lib.so"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::moduleUnusable);
  EXPECT_EQ(missing.error().path, "/nonexistent/lib.so");

  const RecentList first = openList();
  const testing::TemporaryDirectory other;
  const Result<RecentList> second = RecentList::open({other.path(), PELGRIN_MODULE_PATH});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::listInUse);
  EXPECT_TRUE(RecentList::open({directory.path(), PELGRIN_MODULE_PATH}))
      << "a second list of the same directory is fine";
}

bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

TEST_F(RecentListTest, TheWatchSeesWritesOfAnyoneToTheListAlone) {
  RecentList list = openList();
  ListWatch watch = list.watch().value();
  EXPECT_FALSE(readable(watch.fileDescriptor()));
  EXPECT_FALSE(watch.listChanged());

  writeText(directory.path() / "unrelated.txt", "x");
  EXPECT_FALSE(watch.listChanged()) << "another file in the directory";

  ASSERT_TRUE(list.record("ours", "/ours"));
  EXPECT_TRUE(readable(watch.fileDescriptor()));
  EXPECT_TRUE(watch.listChanged());
  EXPECT_FALSE(watch.listChanged()) << "drained";

  platform::ConfigFile other;  // as another process would hold the list
  other.open(platform::ByteString(listFile().string()));
  other.selectGroup("RecentDocuments");
  other.writeKey("theirs", "/theirs");
  ASSERT_TRUE(other.flush());
  EXPECT_TRUE(watch.listChanged());
  EXPECT_FALSE(readable(watch.fileDescriptor())) << "one change, one wake";
  EXPECT_EQ(titles(list.entries().value()), (std::vector<std::string>{"theirs", "ours"}));
}

// Writes the list file in `directory` as another process would.
void writeList(const std::filesystem::path& directory, const std::string& title) {
  platform::ConfigFile other;
  other.open(platform::ByteString((directory / "pelgrn.ini").string()));
  other.selectGroup("RecentDocuments");
  other.writeKey(platform::ByteString(title), "/x");
  ASSERT_TRUE(other.flush());
}

// The watch follows the list's directory: moved away, deleted, missing from the start and made
// again (with its parents), and tells each time.
TEST_F(RecentListTest, TheWatchFollowsItsDirectoryThroughDeletionAndRecreation) {
  namespace fs = std::filesystem;
  const fs::path lists = directory.path() / "a" / "b" / "lists";
  ListWatch watch = ListWatch::start(lists).value();
  EXPECT_FALSE(watch.directoryPresent());
  EXPECT_FALSE(watch.listChanged());
  writeText(directory.path() / "unrelated", "x");
  EXPECT_FALSE(watch.listChanged());

  fs::create_directories(lists);
  EXPECT_TRUE(watch.listChanged()) << "the directory came";
  EXPECT_TRUE(watch.directoryPresent());
  writeList(lists, "one");
  EXPECT_TRUE(watch.listChanged());

  fs::rename(lists, directory.path() / "moved");
  EXPECT_TRUE(watch.listChanged()) << "moved away";
  EXPECT_FALSE(watch.directoryPresent());
  writeList(directory.path() / "moved", "elsewhere");
  EXPECT_FALSE(watch.listChanged()) << "the list file that moved away is no longer the list";

  fs::create_directories(lists);
  EXPECT_TRUE(watch.listChanged());
  fs::remove_all(directory.path() / "a");
  EXPECT_TRUE(watch.listChanged()) << "deleted";
  EXPECT_FALSE(watch.directoryPresent());
  fs::create_directories(lists);
  writeList(lists, "two");
  EXPECT_TRUE(watch.listChanged());
  EXPECT_TRUE(watch.directoryPresent());
  writeList(lists, "three");
  EXPECT_TRUE(watch.listChanged()) << "armed again";
}

// A list file that is a symbolic link is watched where it points, and where it points next.
TEST_F(RecentListTest, TheWatchFollowsASymbolicLinkPointedElsewhere) {
  namespace fs = std::filesystem;
  const fs::path first = directory.path() / "first";
  const fs::path second = directory.path() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  writeText(first / "pelgrn.ini", "");
  writeText(second / "pelgrn.ini", "");
  fs::create_symlink(first / "pelgrn.ini", listFile());
  ListWatch watch = ListWatch::start(directory.path()).value();

  writeList(first, "one");
  EXPECT_TRUE(watch.listChanged());
  // Pointed elsewhere as ln -sf does: a new link renamed over the old one.
  fs::create_symlink(second / "pelgrn.ini", directory.path() / "new-link");
  fs::rename(directory.path() / "new-link", listFile());
  EXPECT_TRUE(watch.listChanged());
  writeList(second, "two");
  EXPECT_TRUE(watch.listChanged()) << "where the link points now";
  writeList(first, "three");
  EXPECT_FALSE(watch.listChanged()) << "where it pointed before";
}

// The callback hears each change once, whoever made it: records, forgets and clears of this list
// as they happen, another writer's from dispatchChanges, and its own writes not again from there.
TEST_F(RecentListTest, TheChangeCallbackHearsEveryChangeOnce) {
  RecentList list = openList();
  int heard = 0;
  ASSERT_TRUE(list.onChange([&](const std::string& notice) {
    EXPECT_EQ(notice, "DeleteMe");
    ++heard;
  }));
  const int fd = list.changeDescriptor().value();
  EXPECT_EQ(list.changeDescriptor().value(), fd) << "one descriptor for the list's life";
  EXPECT_FALSE(list.dispatchChanges().value());

  const auto dispatched = [&] {
    bool any = false;
    while (readable(fd)) any = list.dispatchChanges().value() || any;
    return any;
  };
  const struct {
    const char* what;
    std::function<void()> change;
  } ownChanges[] = {
      {"record", [&] { ASSERT_TRUE(list.record("a", "/a")); }},
      {"forget", [&] { ASSERT_TRUE(list.forget("a")); }},
      {"record again", [&] { ASSERT_TRUE(list.record("b", "/b")); }},
      {"clear", [&] { ASSERT_EQ(list.clear().value(), 1u); }},
  };
  for (const auto& own : ownChanges) {
    const int before = heard;
    own.change();
    EXPECT_EQ(heard, before + 1) << own.what << " is told as it happens";
    EXPECT_FALSE(dispatched()) << own.what << " is not told again";
    EXPECT_EQ(heard, before + 1) << own.what;
  }
  EXPECT_EQ(list.clear().value(), 0u);
  EXPECT_EQ(heard, 4) << "clearing an empty list changes nothing";

  platform::ConfigFile other;  // as another process would write the list
  other.open(platform::ByteString(listFile().string()));
  other.selectGroup("RecentDocuments");
  other.writeKey("theirs", "/theirs");
  ASSERT_TRUE(other.flush());
  EXPECT_EQ(heard, 4);
  EXPECT_TRUE(dispatched());
  EXPECT_EQ(heard, 5) << "another writer's change is told once";

  ASSERT_TRUE(clearDocuments(directory.path()));  // bypassing the list
  EXPECT_TRUE(dispatched());
  EXPECT_EQ(heard, 6);
}

}  // namespace
}  // namespace pelgrin
