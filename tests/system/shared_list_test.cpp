// The list as several processes share it: documents recorded at the same moment by several
// processes are all kept, a folder held open sees what others recorded, a process killed while
// recording leaves the list of its last flush, and hostile list files are listed and appended to
// without a crash and without losing what they hold.
//
// Forked children must leave through _exit, never through the test framework's tear-down.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "hostplatform/services/durable_file.h"
#include "hostplatform/services/ini_text.h"
#include "platform/value_array.h"
#include "tests/support/config_file_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/text.h"
#include "tests/system/support.h"

namespace pelgrin::testing {
namespace {

using Titles = std::vector<std::string>;

class SharedListTest : public ListTest {
 protected:
  static void append(const platform::ObjectRef& content, std::string_view title,
                     std::string_view command) {
    commands(content)->runCommand(wide("appendEntry"), stringSequence({title, command}), {});
  }
  // What a host shows: "open" on the folder, then each child it reports bound and asked for its
  // title. Newest first.
  static Titles listed(const platform::ObjectRef& folder) {
    std::vector<std::string> log;
    const auto listener = commandListener(&log);
    commands(folder)->runCommand(wide("open"), {}, listener.ref);
    Titles titles;
    for (const std::string& line : log) {
      if (!line.starts_with("child ")) continue;
      const platform::ObjectRef entry = boundContent(".component:Pelgrin/" + line.substr(6));
      titles.push_back(utf8(component(entry).title()));
    }
    return titles;
  }
  // What "open" reports, without binding every entry: how many, and the newest one's title.
  struct Listing {
    std::size_t count = 0;
    std::string newest;
  };
  static Listing listing(const platform::ObjectRef& folder) {
    std::vector<std::string> log;
    const auto listener = commandListener(&log);
    commands(folder)->runCommand(wide("open"), {}, listener.ref);
    Listing result;
    for (const std::string& line : log) {
      if (!line.starts_with("child ")) continue;
      if (result.count++ == 0) {
        const platform::ObjectRef entry = boundContent(".component:Pelgrin/" + line.substr(6));
        result.newest = utf8(component(entry).title());
      }
    }
    return result;
  }
  std::vector<std::string> filesBesideTheList() const { return filesIn(directory.path()); }
  // Each title recorded by a process of its own, all at the same moment: every process opens the
  // folder and reads the list, then all record at once. Returns when all have finished.
  static void recordAtOnce(const Titles& titles) {
    Pipe ready;
    Pipe go;
    std::vector<pid_t> children;
    for (const std::string& title : titles) {
      children.push_back(forkChild([&] {
        go.closeWriteEnd();
        const platform::ObjectRef folder = boundContent(".component:Pelgrin");
        const char byte = 1;
        if (::write(ready.writeEnd(), &byte, 1) != 1) return 2;
        char none = 0;
        if (::read(go.readEnd(), &none, 1) != 0) return 3;
        commands(folder)->runCommand(wide("appendEntry"), stringSequence({title, "/doc"}), {});
        return 0;
      }));
      ASSERT_NE(children.back(), -1);
    }
    for (std::size_t p = 0; p < titles.size(); ++p) {
      char byte = 0;
      ASSERT_EQ(::read(ready.readEnd(), &byte, 1), 1);
    }
    go.closeWriteEnd();  // every child reads the end of the pipe at once
    for (const pid_t child : children) EXPECT_TRUE(exitedCleanly(child));
  }
  void writeListText(std::string_view text) const { writeText(listPath(), text); }
};

Titles numbered(std::string_view prefix, int from, int to) {
  Titles titles;
  for (int i = from; i < to; ++i) titles.push_back(std::string(prefix) + std::to_string(i));
  return titles;
}

// --- Processes recording at the same moment ---------------------------------------------------

// Eight processes record one document each at the same moment. Every document is kept: all
// eight when they fit, and when the list was full they are the newest eight, beside the newest
// of the old ones, for nine in all.
TEST_F(SharedListTest, DocumentsRecordedAtOnceByManyProcessesAreAllKept) {
  constexpr int processes = 8;
  constexpr int rounds = 8;
  for (const int existing : {0, 9}) {
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::pair<std::string, std::string>> old;
      for (const std::string& title : numbered("old", 0, existing)) old.emplace_back(title, "/o");
      writeList(old);
      const Titles recorded = numbered(join("r", round, "p"), 0, processes);
      recordAtOnce(recorded);

      const Titles onDisk = titlesOnDisk();
      ASSERT_EQ(onDisk.size(), existing == 0 ? recorded.size() : 9u)
          << "existing " << existing << ", round " << round;
      // The eight are the newest, in the order their flushes came.
      Titles newest(onDisk.end() - processes, onDisk.end());
      std::sort(newest.begin(), newest.end());
      ASSERT_EQ(newest, recorded) << "existing " << existing << ", round " << round;
      if (existing != 0) {
        EXPECT_EQ(onDisk.front(), "old8");
      }
    }
  }
}

// A burst of writers on a full list, more than the list holds: when all have finished, the list
// holds nine, all of them from the burst.
TEST_F(SharedListTest, ABurstOfWritersOnAFullListEndsAtNine) {
  std::vector<std::pair<std::string, std::string>> old;
  for (const std::string& title : numbered("old", 0, 9)) old.emplace_back(title, "/o");
  writeList(old);
  recordAtOnce(numbered("burst", 0, 32));
  const Titles onDisk = titlesOnDisk();
  EXPECT_EQ(onDisk.size(), 9u);
  for (const std::string& title : onDisk) EXPECT_TRUE(title.starts_with("burst")) << title;
}

// A host keeps its folder open for hours while another process records documents.
TEST_F(SharedListTest, AFolderHeldOpenSeesWhatAnotherProcessRecorded) {
  writeList({{"a", "/a"}});
  const platform::ObjectRef folder = boundContent(".component:Pelgrin");
  ASSERT_EQ(listed(folder), Titles{"a"});

  const pid_t other = forkChild([&] {
    const platform::ObjectRef content = newContent();
    append(content, "from the other process", "/b");
    return 0;
  });
  ASSERT_NE(other, -1);
  ASSERT_TRUE(exitedCleanly(other));

  EXPECT_EQ(listed(folder), (Titles{"from the other process", "a"}));
  append(folder, "ours", "/c");
  EXPECT_EQ(titlesOnDisk(), (Titles{"a", "from the other process", "ours"}));
  EXPECT_EQ(listed(folder), (Titles{"ours", "from the other process", "a"}));
}

// --- A process killed while it records -------------------------------------------------------

// The child records doc0, doc1, ... and reports through the pipe each one whose record (and so
// flush) returned without a host error. Killed at a random moment, it leaves a list that parses
// whole and holds the nine documents of its last reported flush, or of one more that flushed
// before its report went out.
TEST_F(SharedListTest, AProcessKilledWhileRecordingLeavesTheListOfItsLastFlush) {
  const std::string foreign = "; kept\n[Other]\nx=1\n";
  std::mt19937 random(11);
  for (int round = 0; round < 8; ++round) {
    writeListText(foreign + "[RecentDocuments]\n");
    Pipe reports;
    const pid_t child = forkChild([&] {
      reports.closeReadEnd();
      const platform::ObjectRef folder = boundContent(".component:Pelgrin");
      const ErrorWatch errors;
      for (std::int32_t n = 0;; ++n) {
        append(folder, "doc" + std::to_string(n), "/d");
        if (errors.newError()) return 1;
        if (::write(reports.writeEnd(), &n, sizeof n) != sizeof n) return 2;
      }
    });
    ASSERT_NE(child, -1);
    reports.closeWriteEnd();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    std::int32_t last = -1;
    for (std::int32_t n = 0; ::read(reports.readEnd(), &n, sizeof n) == sizeof n;) last = n;

    const std::string text = listText();
    const host::ini::IniDocument document = host::ini::IniDocument::parse(text);
    EXPECT_EQ(document.write(), text) << "every line is understood and written back as it was";
    ASSERT_EQ(document.groups().size(), 2u) << text;
    EXPECT_TRUE(text.starts_with(foreign));
    const Titles onDisk = titlesOnDisk();
    const Titles reported = numbered("doc", std::max(0, last - 8), last + 1);
    const Titles oneMore = numbered("doc", std::max(0, last - 7), last + 2);
    EXPECT_TRUE(onDisk == reported || onDisk == oneMore)
        << "round " << round << ", last reported doc" << last << ", on disk "
        << ::testing::PrintToString(onDisk);
    // Beside the list and the lock file (none before the first flush), at most the one
    // temporary file of a flush cut short.
    std::vector<std::string> files = filesBesideTheList();
    std::erase(files, ".pelgrn.ini.lock");
    EXPECT_TRUE(files == std::vector<std::string>{"pelgrn.ini"} ||
                files == (std::vector<std::string>{".pelgrn.ini.tmp", "pelgrn.ini"}))
        << ::testing::PrintToString(files);
  }
  // The next record clears what the last crash left.
  const platform::ObjectRef folder = boundContent(".component:Pelgrin");
  append(folder, "after the crashes", "/e");
  EXPECT_EQ(filesBesideTheList(), (std::vector<std::string>{".pelgrn.ini.lock", "pelgrn.ini"}));
  EXPECT_EQ(titlesOnDisk().back(), "after the crashes");
}

// --- Hostile list files -----------------------------------------------------------------------

std::string garbage(std::size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string manyKeys(int count) {
  std::string text = "[Other]\nx=1\n[RecentDocuments]\n";
  for (int i = 0; i < count; ++i) text += join("k", i, "=/", i, "\n");
  return text + "; after\n";
}

// Each file is put where the list goes, the folder lists it, a document is recorded, and then
// the file still holds every piece it held that was not one of the list's own entries, in order.
TEST_F(SharedListTest, HostileListFilesAreListedAndAppendedToWithoutLoss) {
  using namespace std::string_literals;
  const std::string megabyte(1 << 20, 'm');
  struct Case {
    const char* name;
    std::string text;
    std::size_t listed;             // what "open" reports before the record
    std::vector<std::string> kept;  // what must still stand in the file afterwards, in order
    std::size_t listedAfter;        // what "open" reports after it
  };
  const Case cases[] = {
      {"binary garbage", garbage(1 << 16), 0, {garbage(1 << 16)}, 1},
      {"NUL bytes",
       "\0\0\n[RecentDocuments]\na\0b=c\0d\n\0\n[Other]\nx\0=1\n"s,
       1,
       {"\0\0\n"s, "a\0b=c\0d\n"s, "\0\n"s, "[Other]\nx\0=1\n"s},
       2},
      {"a byte-order mark", "\xEF\xBB\xBF[RecentDocuments]\na=1\n", 1, {"\xEF\xBB\xBF[Rec"}, 2},
      {"CRLF lines",
       "[Other]\r\nx=1\r\n[RecentDocuments]\r\na=1\r\n",
       1,
       {"[Other]\r\nx=1\r\n[RecentDocuments]\r\na=1\r\n"},
       2},
      {"no group header", "a=1\nb=2\n", 0, {"a=1\nb=2\n"}, 1},
      {"a key written twice", "[RecentDocuments]\na=1\nb=2\na=3\n", 2, {"b=2\n", "a=3\n"}, 3},
      {"a line without '='",
       "[RecentDocuments]\njust text\na=1\n[broken\n",
       1,
       {"just text\n", "a=1\n", "[broken\n"},
       2},
      {"invalid UTF-8",
       "; \xff\xfe\n[RecentDocuments]\n\xc3\x28=\xed\xa0\x80\n",
       1,
       {"; \xff\xfe\n", "\xc3\x28=\xed\xa0\x80\n"},
       2},
      {"a 1 MB key", "[RecentDocuments]\n" + megabyte + "=v\na=1\n", 1, {megabyte + "=v\n"}, 2},
      {"a 1 MB value", "[RecentDocuments]\nbig=" + megabyte + "\n", 1, {"big=" + megabyte}, 2},
      {"a 1 MB comment", "; " + megabyte + "\n[RecentDocuments]\n", 0, {"; " + megabyte}, 1},
      // The count reads 0xFFFF at most; one record still leaves nine.
      {"100,000 keys", manyKeys(100000), 0xFFFF, {"[Other]\nx=1\n", "; after\n"}, 9},
  };
  for (const Case& c : cases) {
    writeListText(c.text);
    {
      const platform::ObjectRef folder = boundContent(".component:Pelgrin");
      EXPECT_EQ(listing(folder).count, c.listed) << c.name;
      append(folder, "new document", "/new");
      const Listing after = listing(folder);
      EXPECT_EQ(after.count, c.listedAfter) << c.name;
      EXPECT_EQ(after.newest, "new document") << c.name;
    }
    const std::string after = listText();
    std::size_t from = 0;
    for (const std::string& piece : c.kept) {
      const std::size_t found = after.find(piece, from);
      ASSERT_NE(found, std::string::npos) << c.name << ": lost " << piece.substr(0, 40);
      from = found + piece.size();
    }
    EXPECT_EQ(titlesOnDisk().back(), "new document") << c.name;
  }
}

// Lists that cannot be read, or that lie elsewhere: listed as they can be, never overwritten
// with what little the process holds, and a record refused on them not listed either.
TEST_F(SharedListTest, UnreadableListsAreListedEmptyAndLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& list);
  };
  const Case cases[] = {
      {"a directory",
       [](const fs::path& list) {
         fs::create_directory(list);
         writeText(list / "inside", "kept");
       }},
      {"a FIFO", [](const fs::path& list) { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }},
      // As root, permissions do not stop a read: the refusal is made where the file is opened.
      {"no read permission",
       [](const fs::path& list) {
         writeText(list, "[RecentDocuments]\na=1\n");
         fs::permissions(list, fs::perms::none);
         host::durable::systemCalls().open = [](const char* path, int flags, mode_t mode) {
           if (std::string_view(path).ends_with("/pelgrn.ini")) return errno = EACCES, -1;
           return ::open(path, flags, mode);
         };
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(listPath());
    fs::file_type before{};
    {
      const SystemCallsGuard guard;
      c.make(listPath());
      before = fs::status(listPath()).type();
      const platform::ObjectRef folder = boundContent(".component:Pelgrin");
      EXPECT_EQ(listing(folder).count, 0u) << c.name;
      append(folder, "new document", "/new");
      EXPECT_EQ(listed(folder), Titles{}) << c.name << ": the refused record is not listed";
    }
    EXPECT_EQ(fs::status(listPath()).type(), before) << c.name;
    if (fs::is_regular_file(listPath())) {
      fs::permissions(listPath(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(listText(), "[RecentDocuments]\na=1\n");
    }
    if (fs::is_directory(listPath())) {
      EXPECT_TRUE(fs::exists(listPath() / "inside"));
    }
  }
}

TEST_F(SharedListTest, AListThatIsASymbolicLinkStaysOne) {
  fs::create_directory(directory.path() / "real");
  const fs::path target = directory.path() / "real" / "recent.ini";
  writeText(target, "; kept\n[RecentDocuments]\na=1\n");
  fs::create_symlink(target, listPath());
  {
    const platform::ObjectRef folder = boundContent(".component:Pelgrin");
    EXPECT_EQ(listed(folder), Titles{"a"});
    append(folder, "new document", "/new");
  }
  EXPECT_TRUE(fs::is_symlink(listPath()));
  EXPECT_EQ(listText(), "; kept\n[RecentDocuments]\na=1\nnew document=/new\n");
}

// A list of 100 MB that another program wrote: one record brings it down to nine, in one pass over
// the file rather than one per deleted key.
TEST_F(SharedListTest, AHundredMegabyteListIsTrimmedToNine) {
  constexpr int keys = 100000;
  const std::string command(1000, 'c');
  std::string text = "[Other]\nx=1\n[RecentDocuments]\n";
  text.reserve(keys * (command.size() + 10));
  for (int i = 0; i < keys; ++i) text += join("k", i, "=", command, "\n");
  writeListText(text);
  text.clear();
  text.shrink_to_fit();
  {
    const platform::ObjectRef folder = boundContent(".component:Pelgrin");
    append(folder, "first", "/1");
  }
  Titles expected = numbered("k", keys - 8, keys);
  expected.push_back("first");
  EXPECT_EQ(titlesOnDisk(), expected);
  EXPECT_TRUE(listText().starts_with("[Other]\nx=1\n[RecentDocuments]\n"));
}

}  // namespace
}  // namespace pelgrin::testing
