// Commands, appending under the nine-entry limit, and the refresh notice to the current root.
#include <cstddef>
#include <cstring>

#include "hostplatform/services/system_call_count.h"
#include "platform/value_array.h"
#include "recentlist/append.h"
#include "tests/support/heap.h"
#include "tests/system/support.h"

namespace pelgrin::testing {
namespace {

class CommandsTest : public ListTest {
 protected:
  void run(const platform::ObjectRef& content, std::string_view command,
           const platform::AnyValue& argument = {}) {
    commands(content)->runCommand(wide(command), argument, listener.ref);
  }
  void append(const platform::ObjectRef& content, std::string_view title,
              std::string_view command) {
    run(content, "appendEntry", stringSequence({title, command}));
  }
  std::vector<std::pair<std::string, std::string>> numbered(int count) const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < count; ++i) entries.emplace_back("doc" + std::to_string(i), "cmd");
    return entries;
  }
  static std::vector<std::string> docs(int from, int to) {
    std::vector<std::string> titles;
    for (int i = from; i < to; ++i) titles.push_back("doc" + std::to_string(i));
    return titles;
  }

  std::vector<std::string> log;
  host::Made<RecordingCommandListener> listener = commandListener(&log);
};

TEST_F(CommandsTest, EveryContentListsTheSameFourNames) {
  writeList({{"a", "b"}});
  for (const char* url : {".component:Pelgrin", ".component:Pelgrin/0", ""}) {
    platform::ObjectRef content = url[0] != 0 ? boundContent(url) : newContent();
    const platform::ValueArray names = commands(content)->commandNames();
    EXPECT_EQ(names.elementType(), platform::typeRefOf(platform::stringType()));
    ASSERT_EQ(names.size(), 4u);
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < names.size(); ++i) texts.push_back(utf8(*names.at(i).string()));
    EXPECT_EQ(texts, (std::vector<std::string>{"initialize", "open", "delete", "appendEntry"}));
  }
}

TEST_F(CommandsTest, OpenReportsChildrenNewestFirstThenFinishes) {
  writeList({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  const platform::AnyValue argument = platform::AnyValue::ofInt32(7);
  run(folder, "open", argument);
  EXPECT_EQ(log, (std::vector<std::string>{"child 2", "child 1", "child 0", "finished"}));
  EXPECT_EQ(listener.object->kinds, (std::vector<std::int32_t>{1, 1, 1}));
  for (const RecordingCommandListener::Notice& notice : listener.object->notices) {
    EXPECT_EQ(notice.source, component(folder).baseObject());
    EXPECT_TRUE(notice.secondIsNull);
    EXPECT_EQ(notice.command, "open");
    EXPECT_EQ(*notice.argument.int32(), 7);
  }
  EXPECT_EQ(listState().currentRoot, &component(folder));
}

TEST_F(CommandsTest, OpenOnAnEmptyListStillMakesTheFolderTheRoot) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  run(folder, "open");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
  EXPECT_EQ(listState().currentRoot, &component(folder));
}

TEST_F(CommandsTest, OpenOnAnEntryOrWithoutAListReportsNothingAndKeepsTheRoot) {
  writeList({{"a", "1"}});
  platform::ObjectRef root = boundContent(".component:Pelgrin");
  run(root, "open");
  log.clear();
  platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  run(entry, "open");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
  EXPECT_EQ(listState().currentRoot, &component(root));
  root.reset();
  entry.reset();

  host::useNoSettings();
  platform::ObjectRef closedFolder = boundContent(".component:Pelgrin");
  log.clear();
  run(closedFolder, "open");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
  EXPECT_EQ(listState().currentRoot, nullptr);
}

TEST_F(CommandsTest, CommandsThatDoNothingOnlyFinish) {
  writeList({{"a", "1"}});
  const std::string before = listText();
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  for (const char* command : {"initialize", "delete", "Open", "", "appendEntry "}) {
    log.clear();
    run(folder, command, stringSequence({"x", "y"}));
    EXPECT_EQ(log, std::vector<std::string>{"finished"}) << command;
  }
  EXPECT_EQ(listText(), before);
  EXPECT_EQ(listState().currentRoot, nullptr);
}

// Whatever the command, its one finish notice carries the content it ran on, a null second
// reference, the name it was run under and the caller's argument as it was given.
TEST_F(CommandsTest, EveryFinishNoticeCarriesTheContentTheCommandAndItsArgument) {
  writeList({{"a", "1"}});
  const platform::ObjectRef folder = boundContent(".component:Pelgrin");
  const platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  struct Case {
    const char* command;
    platform::AnyValue argument;
  };
  const Case cases[] = {
      {"appendEntry", stringSequence({"b", "2", "ignored"})},
      {"delete", platform::AnyValue::ofInt32(7)},
      {"initialize", platform::AnyValue::ofString(u"x")},
      {"rename", {}},
  };
  for (const platform::ObjectRef* content : {&folder, &entry}) {
    for (const Case& c : cases) {
      log.clear();
      listener.object->notices.clear();
      run(*content, c.command, c.argument);
      ASSERT_EQ(log, std::vector<std::string>{"finished"}) << c.command;
      const RecordingCommandListener::Notice& notice = listener.object->notices.at(0);
      EXPECT_EQ(notice.source, component(*content).baseObject()) << c.command;
      EXPECT_TRUE(notice.secondIsNull) << c.command;
      EXPECT_EQ(notice.command, c.command);
      EXPECT_EQ(notice.argument.type(), c.argument.type()) << c.command;
      EXPECT_EQ(describe(notice.argument), describe(c.argument)) << c.command;
    }
  }
}

TEST_F(CommandsTest, AppendingGrowsTheListUpToNine) {
  writeList(numbered(3));
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  append(folder, "new", "file:///new.txt");
  auto expected = docs(0, 3);
  expected.push_back("new");
  EXPECT_EQ(titlesOnDisk(), expected);
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
}

TEST_F(CommandsTest, AppendingTrimsToNineFromTheOldest) {
  struct Case {
    int before;
    std::vector<std::string> after;
  };
  auto withNew = [](std::vector<std::string> titles) {
    titles.push_back("new");
    return titles;
  };
  const Case cases[] = {
      {0, {"new"}},
      {8, withNew(docs(0, 8))},
      {9, withNew(docs(1, 9))},
      {12, withNew(docs(4, 12))},  // written by other means: four go
  };
  for (const Case& c : cases) {
    writeList(numbered(c.before));
    platform::ObjectRef folder = boundContent(".component:Pelgrin");
    append(folder, "new", "cmd");
    EXPECT_EQ(titlesOnDisk(), c.after) << c.before;
  }
}

// A host that keeps its menu open records document after document; each steady append costs a
// dozen system calls at most: the look for another process's change, the writers' lock, one
// look at the file under it, the durable write, and the unlock.
TEST_F(CommandsTest, ASteadyAppendMakesAtMostTwelveSystemCalls) {
  writeList(numbered(9));
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  run(folder, "open");
  for (int i = 0; i < 3; ++i) append(folder, "warm" + std::to_string(i), "cmd");
  for (int i = 0; i < 3; ++i) {
    const host::durable::SystemCallCount count;
    append(folder, "doc" + std::to_string(20 + i), "file:///home/a/report.pdf");
    EXPECT_LE(count.total(), 12u) << ::testing::PrintToString(count.byKind());
  }
  EXPECT_EQ(titlesOnDisk().size(), 9u);
}

TEST_F(CommandsTest, ARecordedTitleIsReplacedAndBecomesTheNewest) {
  writeList(numbered(9));
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  append(folder, "doc3", "file:///again.txt");
  auto expected = docs(0, 9);
  expected.erase(expected.begin() + 3);
  expected.push_back("doc3");
  EXPECT_EQ(titlesOnDisk(), expected);
  platform::ObjectRef entry = boundContent(".component:Pelgrin/8");
  EXPECT_EQ(utf8(component(entry).command()), "file:///again.txt");
}

TEST_F(CommandsTest, AppendTakesTheFirstTwoStringsOfASequenceAndNothingElse) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  run(folder, "appendEntry", stringSequence({"title", "command", "ignored"}));
  platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  EXPECT_EQ(utf8(component(entry).title()), "title");
  EXPECT_EQ(utf8(component(entry).command()), "command");

  const platform::AnyValue wrong[] = {
      {},
      platform::AnyValue::ofString(u"title"),
      platform::AnyValue::ofInt32(3),
      stringSequence({"only a title"}),
      stringSequence({}),
      platform::AnyValue::ofArray(platform::ValueArray(
          platform::typeRefOf(platform::booleanType()),
          {platform::AnyValue::ofBoolean(true), platform::AnyValue::ofBoolean(false)})),
  };
  for (const platform::AnyValue& argument : wrong) {
    log.clear();
    run(folder, "appendEntry", argument);
    EXPECT_EQ(log, std::vector<std::string>{"finished"}) << argument.type().name();
  }
  EXPECT_EQ(titlesOnDisk(), std::vector<std::string>{"title"});
}

// Every listener of the root hears the one record in turn; the record is given back after the
// last of them, before the command finishes.
TEST_F(CommandsTest, TheRootHearsDeleteMeBeforeTheCommandFinishes) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  auto first = changeListener(&log, "first");
  auto second = changeListener(&log, "second");
  properties(folder)->addChangeListener(u"Title", first.ref);
  properties(folder)->addChangeListener(u"IsFolder", second.ref);
  run(folder, "open");
  log.clear();

  ReleaseWatch released;
  first.object->whenChanged = [&](const platform::ChangeRecord& record) {
    // The record's name is its own block of the heap, given back when the record is destroyed.
    void* name = nullptr;
    std::memcpy(&name, reinterpret_cast<const std::byte*>(&record) + record.nameOffset,
                sizeof name);
    released.watch(name, [&] { log.push_back("record released"); });
  };
  append(folder, "a", "b");
  EXPECT_EQ(log, (std::vector<std::string>{"first DeleteMe", "second DeleteMe", "record released",
                                           "finished"}));
  EXPECT_EQ(first.object->records.at(0).record, second.object->records.at(0).record);
  const RecordingChangeListener::Change& change = first.object->records.at(0);
  EXPECT_EQ(change.source, nullptr);
  EXPECT_EQ(change.flag, 0);
  EXPECT_EQ(change.handle, 0);
  EXPECT_TRUE(change.firstValueVoid);
  EXPECT_TRUE(change.secondValueVoid);
}

// The file is written after the trim and before the notice goes out: a listener that reads the
// list from disk when it hears of the change finds the new entry among nine.
TEST_F(CommandsTest, AListenerReadingTheFileOnTheNoticeFindsTheTrimmedList) {
  writeList(numbered(9));
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  auto reader = changeListener(&log, "reader");
  std::vector<std::string> readOnNotice;
  reader.object->whenChanged = [&](const platform::ChangeRecord&) {
    readOnNotice = titlesOnDisk();
  };
  properties(folder)->addChangeListener(u"", reader.ref);
  run(folder, "open");
  append(folder, "new", "cmd");
  auto expected = docs(1, 9);
  expected.push_back("new");
  EXPECT_EQ(readOnNotice, expected);
}

TEST_F(CommandsTest, OnlyTheCurrentRootsListenersAreNotified) {
  writeList({{"a", "1"}});
  platform::ObjectRef earlier = boundContent(".component:Pelgrin");
  platform::ObjectRef root = boundContent(".component:Pelgrin");
  platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  auto onEarlier = changeListener(&log, "earlier");
  auto onEntry = changeListener(&log, "entry");
  properties(earlier)->addChangeListener(u"", onEarlier.ref);
  properties(entry)->addChangeListener(u"", onEntry.ref);
  run(earlier, "open");
  run(root, "open");
  log.clear();

  append(entry, "b", "2");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});

  // Once the later root is gone there is no root until the next "open".
  root.reset();
  EXPECT_EQ(listState().currentRoot, nullptr);
  log.clear();
  append(entry, "c", "3");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
}

TEST_F(CommandsTest, ARemovedListenerHearsNothingWhateverNameItWasAddedUnder) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  auto changes = changeListener(&log, "listener");
  EXPECT_EQ(properties(folder)->addChangeListener(u"Title", changes.ref), 1);
  EXPECT_EQ(properties(folder)->removeChangeListener(u"userCommand", changes.ref), 0);
  run(folder, "open");
  log.clear();
  append(folder, "a", "b");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
}

// A listener may drop the caller's last reference to the content a command runs on, or to the
// root it tells of a change. The content lives on until the command's last notice is out, and
// the root until every listener has heard the change; only then is it destroyed and its
// listeners told so.
TEST_F(CommandsTest, AContentDroppedByAListenerLivesUntilItsNoticesAreOut) {
  writeList({{"a", "1"}, {"b", "2"}});
  {
    SCOPED_TRACE("a command listener drops the folder at its first child");
    platform::ObjectRef folder = boundContent(".component:Pelgrin");
    platform::Interface* const source = component(folder).baseObject();
    platform::CommandAccess* const access = commands(folder);
    listener.object->dropAtFirstNotice = std::move(folder);
    access->runCommand(u"open", {}, listener.ref);
    EXPECT_EQ(log, (std::vector<std::string>{"child 1", "child 0", "finished"}));
    for (const auto& notice : listener.object->notices) EXPECT_EQ(notice.source, source);
    EXPECT_EQ(listState().liveContents, 0);
  }
  for (const bool onTheRoot : {true, false}) {
    SCOPED_TRACE(onTheRoot ? "a change listener drops the root that runs \"appendEntry\""
                           : "a change listener drops the root while an entry appends");
    platform::ObjectRef root = boundContent(".component:Pelgrin");
    const platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
    auto dropper = changeListener(&log, "dropper");
    auto other = changeListener(&log, "other");
    properties(root)->addChangeListener(u"", dropper.ref);
    properties(root)->addChangeListener(u"", other.ref);
    run(root, "open");
    log.clear();
    listener.object->notices.clear();

    platform::CommandAccess* const access = commands(onTheRoot ? root : entry);
    platform::Interface* const source =
        onTheRoot ? component(root).baseObject() : component(entry).baseObject();
    dropper.object->dropAtFirstNotice = std::move(root);
    access->runCommand(u"appendEntry", stringSequence({"c", "3"}), listener.ref);
    const std::vector<std::string> heard = {"dropper DeleteMe", "other DeleteMe",
                                            "dropper disposing", "other disposing"};
    std::vector<std::string> expected = heard;
    expected.insert(onTheRoot ? expected.begin() + 2 : expected.end(), "finished");
    EXPECT_EQ(log, expected);
    ASSERT_EQ(listener.object->notices.size(), 1u);
    EXPECT_EQ(listener.object->notices[0].source, source);
    EXPECT_EQ(listState().currentRoot, nullptr);
  }
}

TEST_F(CommandsTest, ANullListenerIsNotCalled) {
  writeList({{"a", "1"}});
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  commands(folder)->runCommand(u"open", {}, platform::ObjectRef());
  commands(folder)->runCommand(u"appendEntry", stringSequence({"b", "2"}), platform::ObjectRef());
  EXPECT_EQ(titlesOnDisk(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(CommandsTest, WithoutAListFileAppendingRecordsNothingAndStillFinishes) {
  host::useNoSettings();
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  append(folder, "a", "b");
  EXPECT_EQ(log, std::vector<std::string>{"finished"});
  EXPECT_FALSE(fs::exists(listPath()));
}

}  // namespace
}  // namespace pelgrin::testing
