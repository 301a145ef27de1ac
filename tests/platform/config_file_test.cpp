// Tests of ConfigFile and of the INI core beneath it (hostplatform/services/ini_text.h): any key
// and value round-trips, positions, what a file keeps through a load and a flush, the durable write
// and its failures, a process killed while flushing, and a group of 100,000 keys. Several
// objects sharing one file: config_file_sharing_test.cpp.
#include "platform/config_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hostplatform/host_control.h"
#include "hostplatform/services/durable_file.h"
#include "hostplatform/services/ini_text.h"
#include "tests/support/config_file_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/text.h"

namespace {

using namespace pelgrin::testing;
using host::ini::IniDocument;

using Snapshot = std::vector<IniDocument::GroupContents>;

class ConfigFileRoundTrip : public ConfigFileTest {};
class ConfigFilePositions : public ConfigFileTest {};
class ConfigFilePreservation : public ConfigFileTest {};
class ConfigFileDisk : public ConfigFileTest {};
class ConfigFileLargeGroup : public ConfigFileTest {};
class ConfigFileCrash : public ConfigFileTest {};

// Keys and values that need every escape, or look like what they are not.
const Entries trickyEntries = {
    {"", ""},
    {"plain", "/home/user/Documents/report 2024.odt"},
    {"=", "="},
    {"a=b", "c=d=e"},
    {"[Other]", "[Other]"},
    {"key]", "]"},
    {"; not a comment", "; nor this"},
    {"# nor", "#this"},
    {" leading", "trailing "},
    {"  ", " "},
    {"\tblank\t", "\t"},
    {"back\\slash\\", "\\"},
    {"\\s\\n\\x41\\q", "\\=\\[\\"},
    {"line\nfeed", "line\nfeed\n"},
    {"carriage\rreturn", "\r\n"},
    {"injection", "x\n[Other]\ninjected=1"},
    {"controls", std::string("\x01\x02\x1b\x1f\x7f", 5)},
    {"nul", std::string("a\0b", 3)},
    {"ünïcödé", "日本語 😀"},
    {"\xff\xfe", "\xc3\x28 and \xe2\x82 and \xed\xa0\x80"},
    {"\xef\xbb\xbf", "\xef\xbb\xbf"},
};

// --- The INI core on text -----------------------------------------------------------------------

TEST(ConfigFileText, ReadsKeysGroupsAndOtherLines) {
  struct Case {
    const char* name;
    std::string text;
    Snapshot expected;
  };
  const Case cases[] = {
      {"blanks around fields", "[ G ]\n  a  =  1 2  \n", {{"G", {{"a", "1 2"}}}}},
      {"empty key and group", "[]\n=\n= v\n", {{"", {{"", "v"}}}}},
      {"CRLF and a BOM", "\xEF\xBB\xBF[G]\r\na=1\r\nb=\r\n", {{"G", {{"a", "1"}, {"b", ""}}}}},
      {"a repeated key counts where it stands last",
       "[G]\na=1\nb=2\na=3\n",
       {{"G", {{"b", "2"}, {"a", "3"}}}}},
      {"a repeated header joins the first",
       "[G]\na=1\n[H]\nx=1\n[G]\nb=2\na=3\n",
       {{"G", {{"b", "2"}, {"a", "3"}}}, {"H", {{"x", "1"}}}}},
      {"keys before any header belong to no group", "a=1\n[G]\n", {{"G", {}}}},
      {"a comment may follow a header", "[G] ; note\na=1\n", {{"G", {{"a", "1"}}}}},
      {"text after a header's bracket makes it no header",
       "[G]\na=1\n[H] x\nb=2\n",
       {{"G", {{"a", "1"}, {"b", "2"}}}}},
      {"comments, and lines without '='", "[G]\n;a=1\n  #b=2\nc\n[d=4\n", {{"G", {}}}},
      {"escapes decode; unknown ones stay",
       "[a\\]b]\n\\[k\\=\\s=\\x41\\x4g\\q\\\n",
       {{"a]b", {{"[k= ", "A\\x4g\\q\\"}}}}},
      {"a lone CR ends the last line", "[G]\na=1\r", {{"G", {{"a", "1"}}}}},
      {"only one CR belongs to the line end", "[G]\na=1\r\r\n", {{"G", {{"a", "1\r"}}}}},
      {"invalid UTF-8 is read as bytes", "[G]\n\x80\xff=\xc3(\n", {{"G", {{"\x80\xff", "\xc3("}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniDocument::parse(c.text).contents(), c.expected) << c.name;
  }
}

// What a fuzzer checks: whatever the text, writing a parsed document and parsing it again gives
// the same groups, keys and values; and a document parsed and written unchanged is the same
// text, unless it held a repeated key or header.
TEST(ConfigFileText, ParseWriteParseKeepsGroupsKeysAndValues) {
  struct Case {
    std::string text;
    bool writtenUnchanged;
  };
  const Case cases[] = {
      {"", true},
      {"[G]\na=1\n", true},
      {"\xEF\xBB\xBF; c\r\n[G]\r\n  a = 1  \r\n\r\n[H]\r\nb", true},
      {"[G]\na=1\r", true},
      {"[G]\na=1\r\r\n", true},
      {"k=before any header\n[G]\n", true},
      {"[G] ; c\n x = y \nnot a key\n[unterminated\n[]\n=\n", true},
      {"[G]\n\\\n\\=\\\n=\\", true},
      {"\n\n\r\n[G]\n\x80\xff=\xc3(\n\r", true},
      {"[G]\na=1\na=2\nb\n;c\n#d\n   \n", false},
      {"[G]\na=1\n[H]\nb=2\n[G]\nc=3", false},
      {"[G]\nb=1\r\n[G]\na=1\r", false},
  };
  for (const Case& c : cases) {
    IniDocument document = IniDocument::parse(c.text);
    const std::string written = document.write();
    if (c.writtenUnchanged) {
      EXPECT_EQ(written, c.text);
    }
    EXPECT_EQ(IniDocument::parse(written).contents(), document.contents()) << c.text;

    // Lines we generate must fit among those we kept, wherever they go.
    for (const host::ini::IniGroup* group : std::vector(document.groups())) {
      document.group(group->name()).write("added", "new\nvalue");
    }
    document.group("new group").write("k", "v");
    EXPECT_EQ(IniDocument::parse(document.write()).contents(), document.contents()) << c.text;
  }
}

// Past a few groups the document indexes them; a repeated header still joins its first section
// and a write still reaches the group it names.
TEST(ConfigFileText, ManyGroupsAreEachFoundByName) {
  std::string text;
  Snapshot expected;
  for (int i = 0; i < 30; ++i) {
    const std::string name = join("G", i);
    text += join("[", name, "]\nk=", i, "\n");
    expected.push_back({name, {{"k", std::to_string(i)}}});
  }
  text += "[G3]\nlater=x\n";
  expected[3].second.emplace_back("later", "x");
  IniDocument document = IniDocument::parse(text);
  EXPECT_EQ(document.contents(), expected);
  document.group("G20").write("k", "changed");
  document.group("G30").write("k", "new");
  expected[20].second = {{"k", "changed"}};
  expected.push_back({"G30", {{"k", "new"}}});
  EXPECT_EQ(IniDocument::parse(document.write()).contents(), expected);
}

// A large group is read a few keys ahead of indexing them; a key repeated close behind itself,
// far behind, or under a repeated header still counts where it stands last, with its last value.
TEST(ConfigFileText, RepeatedKeysOfALargeGroupCountWhereTheyStandLast) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < 300; ++i) {
    lines.emplace_back(join("k", i), join("v", i));
    if (i % 7 == 3) lines.emplace_back(join("k", i - 1), join("again", i));  // close behind
    if (i % 50 == 49) lines.emplace_back(join("k", i - 40), join("far", i));
  }
  std::string text = "[Big]\n";
  for (const auto& [key, value] : lines) text += key + "=" + value + "\n";
  text += "[Other]\nx=1\n[Big]\nk0=last\nnew=1\n";
  lines.emplace_back("k0", "last");
  lines.emplace_back("new", "1");

  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& line : lines) {
    std::erase_if(expected, [&](const auto& held) { return held.first == line.first; });
    expected.push_back(line);
  }
  IniDocument document = IniDocument::parse(text);
  const Snapshot contents = document.contents();
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[0].second, expected);
  const host::ini::IniGroup& big = *document.findGroup("Big");
  EXPECT_EQ(big.positionOf("new"), expected.size() - 1);
  EXPECT_EQ(big.find("k9"), std::optional<std::string_view>("far49"));
}

TEST(ConfigFileText, EscapesOnlyWhatALineCannotHold) {
  struct Case {
    std::string key;
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {"File1", "/home/a/b c.txt", "File1=/home/a/b c.txt"},
      {"a=b", "c=d", "a\\=b=c=d"},
      {";k", "; v", "\\;k=; v"},
      {"#k", "#", "\\#k=#"},
      {"[k]", "[v]", "\\[k]=[v]"},
      {" k ", "  v  ", "\\sk\\s=\\s\\sv\\s\\s"},
      {"k\\", "\\", "k\\\\=\\\\"},
      {"k", std::string("a\nb\rc\td\x01\x7f\0", 10), "k=a\\nb\\rc\\td\\x01\\x7F\\x00"},
      {"ü", "日本", "ü=日本"},
      {"\xff", "\xc3 \xed\xa0\x80", "\\xFF=\\xC3 \\xED\\xA0\\x80"},
      {"", "", "="},
  };
  for (const Case& c : cases) {
    IniDocument document;
    document.group("G").write(c.key, c.value);
    EXPECT_EQ(document.write(), "[G]\n" + c.line + "\n");
  }
  IniDocument document;
  document.group(" [a]\\ ").write("k", "v");
  EXPECT_EQ(document.write(), "[\\s\\[a\\]\\\\\\s]\nk=v\n");
}

// --- Keys and values through ConfigFile ---------------------------------------------------------

TEST_F(ConfigFileRoundTrip, AnyKeyAndValueSurvivesAFlushAndANewOpen) {
  {
    const auto file = opened();
    for (const auto& [key, value] : trickyEntries)
      file->writeKey(ByteString(key), ByteString(value));
    ASSERT_TRUE(file->flush());
    EXPECT_EQ(entriesOf(*file, "Recent"), trickyEntries);
  }
  EXPECT_EQ(entriesOnDisk(path, "Recent"), trickyEntries);
  const IniDocument onDisk = IniDocument::parse(readText(path));
  ASSERT_EQ(onDisk.groups().size(), 1u) << "no key or value may start a group";
  EXPECT_NE(readText(path).find("\nplain=/home/user/Documents/report 2024.odt\n"),
            std::string::npos)
      << "plain text is written as it is";
}

TEST_F(ConfigFileRoundTrip, AnyGroupNameSurvives) {
  const std::vector<std::string> names = {"", " g ", "a]b", "[x]", "new\nline", "\\", "; c"};
  {
    ConfigFile file;
    file.open(ByteString(path));
    for (const std::string& name : names) {
      file.selectGroup(ByteString(name));
      file.writeKey("key", ByteString(name));
    }
    ASSERT_TRUE(file.flush());
  }
  ConfigFile file;
  file.open(ByteString(path));
  for (const std::string& name : names) {
    EXPECT_EQ(entriesOf(file, name), (Entries{{"key", name}})) << name;
  }
  EXPECT_EQ(IniDocument::parse(readText(path)).groups().size(), names.size());
}

// --- Positions ----------------------------------------------------------------------------------

// A model of the contract: an ordered list where a write removes the key and appends it.
TEST_F(ConfigFilePositions, FollowWritesAndDeletesLikeAnOrderedList) {
  ConfigFile file;
  file.open(ByteString(path));
  Entries model;
  std::mt19937 random(20240611);
  for (int step = 0; step < 3000; ++step) {
    const std::string key = join("k", random() % 40);
    const auto found = std::find_if(model.begin(), model.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found != model.end()) model.erase(found);
    file.selectGroup("Recent");
    if (random() % 3 == 0) {
      file.deleteKey(ByteString(key));
    } else {
      const std::string value = join("v", random() % 3);  // often the same again
      file.writeKey(ByteString(key), ByteString(value));
      model.emplace_back(key, value);
    }
    ASSERT_EQ(entriesOf(file, "Recent"), model) << "after step " << step;
  }
  ASSERT_TRUE(file.flush());
  EXPECT_EQ(entriesOnDisk(path, "Recent"), model);
}

TEST_F(ConfigFilePositions, PastTheLastKeyReadEmpty) {
  writeText(path, "[Recent]\na=1\nb=2\n");
  const auto file = opened();
  file->deleteKey("no such key");
  ASSERT_EQ(file->keyCount(), 2);
  for (const std::uint16_t position : {std::uint16_t{2}, std::uint16_t{3}, std::uint16_t{0xFFFF}}) {
    EXPECT_TRUE(file->keyName(position).empty()) << position;
    EXPECT_TRUE(file->value(position).empty()) << position;
  }
  file->selectGroup("Missing");
  EXPECT_EQ(file->keyCount(), 0);
  EXPECT_TRUE(file->keyName(0).empty());
  file->deleteKey("a");
  EXPECT_EQ(entriesOf(*file, "Recent"), (Entries{{"a", "1"}, {"b", "2"}}));
}

// --- What a flush keeps -------------------------------------------------------------------------

TEST_F(ConfigFilePreservation, WritesBackWhatItDoesNotUse) {
  using Change = std::pair<std::string, std::optional<std::string>>;  // no value: delete
  struct Case {
    const char* name;
    std::string before;
    std::vector<Change> changes;  // in group "Recent"
    std::string after;
  };
  const std::string messy =
      "\xEF\xBB\xBF; top comment\r\nstray line\r\n[Recent]\r\n  File1 = /a/b.txt  \r\n"
      "; between\r\nFile2=/c\r\n\r\n[Other]\r\nx=1\r\nnot a key\r\n[broken\r\n";
  const Case cases[] = {
      {"an unchanged file, byte for byte", messy, {}, messy},
      {"a new key goes behind the last key",
       "[Recent]\n; head\nA=1\n; between\nB=2\n; after\n\n[Other]\nx=1\n",
       {{"C", "3"}},
       "[Recent]\n; head\nA=1\n; between\nB=2\nC=3\n; after\n\n[Other]\nx=1\n"},
      {"a rewritten key moves last; the comment above it stays",
       "[Recent]\n; about A\nA=1\nB=2\n",
       {{"A", "9"}},
       "[Recent]\n; about A\nB=2\nA=9\n"},
      {"a rewrite with the same value keeps the line as it was",
       "[Recent]\n  A = 1  \nB=2\n",
       {{"A", "1"}},
       "[Recent]\nB=2\n  A = 1  \n"},
      {"a deleted key leaves the lines around it",
       "[Recent]\n; about A\nA=1\nB=2\n\n",
       {{"A", std::nullopt}},
       "[Recent]\n; about A\nB=2\n\n"},
      {"a group without keys takes them behind its last text line",
       "[Recent]\n; empty so far\n\n[Other]\n",
       {{"A", "1"}},
       "[Recent]\n; empty so far\nA=1\n\n[Other]\n"},
      {"a new group goes at the end, behind a last line without its end",
       "[Other]\nx=1",
       {{"A", "1"}},
       "[Other]\nx=1\n[Recent]\nA=1\n"},
      {"a CRLF file gets CRLF lines",
       "[Recent]\r\nA=1\r\n",
       {{"B", "2"}},
       "[Recent]\r\nA=1\r\nB=2\r\n"},
      {"the byte-order mark stays first",
       "\xEF\xBB\xBF[Other]\n",
       {{"A", "1"}},
       "\xEF\xBB\xBF[Other]\n[Recent]\nA=1\n"},
      {"of a repeated key the earlier line goes",
       "[Recent]\nA=1\nB=2\nA=3\n",
       {},
       "[Recent]\nB=2\nA=3\n"},
      {"keys of a repeated header go under the first; the header stays",
       "[Recent]\nA=1\n[Other]\nx=1\n[Recent]\n; second\nB=2\n",
       {{"C", "3"}},
       "[Recent]\nA=1\nB=2\nC=3\n[Other]\nx=1\n[Recent]\n; second\n"},
      {"keys before any header stay apart",
       "A=stray\n[Recent]\nB=1\n",
       {{"A", "2"}},
       "A=stray\n[Recent]\nB=1\nA=2\n"},
      {"a lone CR at the very end", "[Recent]\nA=1\r", {{"B", "2"}}, "[Recent]\nA=1\r\nB=2\n"},
      {"invalid UTF-8 in other lines stays",
       "; \xff\xfe\n[Recent]\n\x80=\xc0\n",
       {{"B", "\xff"}},
       "; \xff\xfe\n[Recent]\n\x80=\xc0\nB=\\xFF\n"},
  };
  for (const Case& c : cases) {
    writeText(path, c.before);
    const auto file = opened();
    for (const auto& [key, value] : c.changes) {
      if (value) {
        file->writeKey(ByteString(key), ByteString(*value));
      } else {
        file->deleteKey(ByteString(key));
      }
    }
    ASSERT_TRUE(file->flush()) << c.name;
    EXPECT_EQ(readText(path), c.after) << c.name;
  }
}

// A key longer than a ByteString could be neither named (keyName cuts it) nor deleted by a
// reader; counted, it would stand first forever and stop every trim. It stays a line we keep.
TEST_F(ConfigFilePreservation, AKeyLongerThanAByteStringIsKeptButNotCounted) {
  const std::string longest(ByteString::maxLength, 'k');
  const std::string tooLong = longest + "k";
  writeText(path, "[Recent]\n" + tooLong + "=v\n" + longest + "=w\na=1\n");
  ConfigFile file;
  file.open(ByteString(path));
  EXPECT_EQ(entriesOf(file, "Recent"), (Entries{{longest, "w"}, {"a", "1"}}));
  file.deleteKey(ByteString(longest));
  file.writeKey("b", "2");
  ASSERT_TRUE(file.flush());
  EXPECT_EQ(readText(path), "[Recent]\n" + tooLong + "=v\na=1\nb=2\n");
}

// --- The file on disk ---------------------------------------------------------------------------

TEST_F(ConfigFileDisk, AMissingFileReadsEmptyAndRecordsNothing) {
  const ErrorWatch errors;
  const auto file = opened();
  EXPECT_EQ(file->keyCount(), 0);
  EXPECT_FALSE(errors.newError());
  EXPECT_FALSE(fs::exists(path)) << "opening creates nothing";

  file->writeKey("k", "v");
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(readText(path), "[Recent]\nk=v\n");
  EXPECT_EQ(permissionsOf(path), 0600);
  // The writers' lock file stays for the next writer.
  EXPECT_EQ(filesIn(directory.path()),
            (std::vector<std::string>{".pelgrn.ini.lock", "pelgrn.ini"}));
  EXPECT_EQ(permissionsOf(directory / ".pelgrn.ini.lock"), 0600);
}

TEST_F(ConfigFileDisk, AnExistingFileKeepsItsMode) {
  for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
    writeText(path, "[Recent]\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const auto file = opened();
    file->writeKey("k", "v");
    ASSERT_TRUE(file->flush());
    EXPECT_EQ(permissionsOf(path), mode);
  }
}

TEST_F(ConfigFileDisk, DestroyingDoesNotFlush) {
  writeText(path, "[Recent]\na=1\n");
  {
    const auto file = opened();
    file->writeKey("b", "2");
    file->deleteKey("a");
  }
  EXPECT_EQ(readText(path), "[Recent]\na=1\n");
}

// The link stays a link and the file it names gets the content, its temporary file beside it.
TEST_F(ConfigFileDisk, FlushThroughASymbolicLinkReplacesItsTarget) {
  struct Case {
    const char* name;
    const char* linkTarget;  // relative to the link's directory, or absolute when it starts '/'
    bool targetExists;
  };
  const Case cases[] = {
      {"relative", "real/pelgrn.ini", true},
      {"absolute", "/real/pelgrn.ini", true},
      {"dangling", "real/new.ini", false},
      {"a link to a link", "real/second-link", true},
  };
  for (const Case& c : cases) {
    directory.clear();
    fs::create_directory(directory / "real");
    writeText(directory / "real/pelgrn.ini", "; kept\n[Recent]\na=1\n");
    fs::create_symlink("pelgrn.ini", directory / "real/second-link");
    const std::string target = c.linkTarget[0] == '/' ? directory.path().string() + c.linkTarget
                                                      : directory / c.linkTarget;
    fs::create_symlink(c.linkTarget[0] == '/' ? target : std::string(c.linkTarget), path);

    const auto file = opened();
    file->writeKey("b", "2");
    ASSERT_TRUE(file->flush()) << c.name;

    EXPECT_TRUE(fs::is_symlink(path)) << c.name;
    const std::string expected =
        c.targetExists ? "; kept\n[Recent]\na=1\nb=2\n" : "[Recent]\nb=2\n";
    EXPECT_EQ(readText(path), expected) << c.name;
    EXPECT_EQ(readText(directory / "real/pelgrn.ini"),
              c.targetExists ? expected : "; kept\n[Recent]\na=1\n")
        << c.name;
    EXPECT_FALSE(fs::exists(directory / ".pelgrn.ini.tmp")) << c.name;
    EXPECT_FALSE(fs::exists(directory / "real/.pelgrn.ini.tmp")) << c.name;
  }
}

TEST_F(ConfigFileDisk, AStaleTemporaryFileIsReplaced) {
  writeText(directory / "elsewhere", "untouched");
  // Left by a crash, or put there to redirect our write: either way it is replaced, not used.
  for (const bool asLink : {false, true}) {
    const std::string temporary = directory / ".pelgrn.ini.tmp";
    fs::remove(temporary);
    if (asLink) {
      fs::create_symlink(directory / "elsewhere", temporary);
    } else {
      writeText(temporary, "[Recent]\nhalf");
    }
    const auto file = opened();
    file->writeKey("k", "v");
    ASSERT_TRUE(file->flush());
    EXPECT_EQ(readText(path), "[Recent]\nk=v\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
  }
  EXPECT_EQ(readText(directory / "elsewhere"), "untouched");
}

// Something not ours where the temporary file or the lock file belongs blocks every write until
// it goes: the flush names it and says what to do, and leaves it and the list as they were; the
// change is refused, and the next flush after it is moved away writes without it.
TEST_F(ConfigFileDisk, WhatStandsWhereTheTemporaryOrLockFileBelongsIsNamed) {
  struct Case {
    const char* name;  // of the file in the way
    const char* kind;
    const char* role;
  };
  const Case cases[] = {
      {".pelgrn.ini.tmp", "a directory", "temporary file"},
      {".pelgrn.ini.tmp", "a named pipe", "temporary file"},
      {".pelgrn.ini.lock", "a directory", "lock file"},
      {".pelgrn.ini.lock", "a symbolic link", "lock file"},
      {".pelgrn.ini.lock", "a named pipe", "lock file"},
  };
  for (const Case& c : cases) {
    directory.clear();
    const std::string junk = directory / c.name;
    writeText(path, "[Recent]\na=1\n");
    writeText(directory / "elsewhere", "untouched");
    if (c.kind == std::string_view("a directory")) {
      fs::create_directory(junk);
    } else if (c.kind == std::string_view("a named pipe")) {
      ASSERT_EQ(::mkfifo(junk.c_str(), 0600), 0);
    } else {
      fs::create_symlink(directory / "elsewhere", junk);
    }
    const auto before = filesIn(directory.path());
    const std::string what = std::string(c.name) + " as " + c.kind;

    const ErrorWatch errors;
    const auto file = opened();
    file->writeKey("b", "2");
    EXPECT_FALSE(file->flush()) << what;
    const std::optional<host::ServiceFailure> error = errors.newError();
    ASSERT_TRUE(error) << what;
    EXPECT_EQ(error->reason, junk + " is " + c.kind + " in the way of its " + c.role +
                                 "; move it away or remove it");
    EXPECT_EQ(readText(path), "[Recent]\na=1\n") << what;
    EXPECT_EQ(filesIn(directory.path()), before) << what;
    EXPECT_EQ(readText(directory / "elsewhere"), "untouched") << what;

    fs::remove(junk);
    file->writeKey("c", "3");
    ASSERT_TRUE(file->flush()) << what;
    EXPECT_EQ(readText(path), "[Recent]\na=1\nc=3\n") << what;
  }
}

TEST_F(ConfigFileDisk, AFailedFlushLeavesTheOldFileAndRecordsWhy) {
  struct Case {
    const char* name;
    const char* file;  // relative to the temporary directory
    int code;
  };
  const Case cases[] = {
      {"the directory is a regular file", "plain/pelgrn.ini", ENOTDIR},
      {"the path is a directory", "folder", EISDIR},
      {"the directory is missing", "missing/pelgrn.ini", ENOENT},
  };
  for (const Case& c : cases) {
    directory.clear();
    writeText(directory / "plain", "old content");
    fs::create_directory(directory / "folder");
    writeText(directory / "folder/inside", "old");
    const std::string file = directory / c.file;

    const ErrorWatch errors;
    ConfigFile config;
    config.open(ByteString(file));
    config.selectGroup("Recent");
    config.writeKey("k", "v");
    EXPECT_FALSE(config.flush()) << c.name;

    const std::optional<host::ServiceFailure> error = errors.newError();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->path, file) << c.name;
    EXPECT_EQ(error->reason, std::strerror(c.code)) << c.name;
    EXPECT_EQ(readText(directory / "plain"), "old content") << c.name;
    EXPECT_EQ(filesIn(directory / "folder"), std::vector<std::string>{"inside"}) << c.name;
    EXPECT_EQ(filesIn(directory.path()), (std::vector<std::string>{"folder", "plain"})) << c.name;
  }
}

// Each system call of the write can fail (a full disk, an I/O error): the old file stays whole,
// no temporary file is left, the object holds the old file again, and the next flush works. fchmod
// is made only when the creation mask took bits of the file's mode, as it does of a group-writable
// file under the mask 022.
TEST_F(ConfigFileDisk, AFailingSystemCallLeavesTheOldFile) {
  struct Case {
    const Fault& fault;
    mode_t mode;
  };
  const Case cases[] = {{faults::noDescriptorLeft, 0600}, {faults::modeCannotBeSet, 0660},
                        {faults::diskFull, 0600},         {faults::shortWriteThenDiskFull, 0600},
                        {faults::fsyncFails, 0600},       {faults::renameFails, 0600}};
  const mode_t savedMask = ::umask(022);
  for (const Case& c : cases) {
    const Fault& fault = c.fault;
    directory.clear();
    writeText(path, "[Recent]\nold=1\n");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const auto file = opened();
    file->writeKey("new", "2");
    const std::optional<host::ServiceFailure> error = flushFailing(*file, fault);
    EXPECT_EQ(error.value_or(host::ServiceFailure{}).path, path) << fault.name;
    EXPECT_EQ(readText(path), "[Recent]\nold=1\n") << fault.name;
    EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{"pelgrn.ini"}) << fault.name;
    EXPECT_EQ(entriesOf(*file, "Recent"), (Entries{{"old", "1"}})) << fault.name;
    file->writeKey("next", "3");
    ASSERT_TRUE(file->flush()) << fault.name;
    EXPECT_EQ(readText(path), "[Recent]\nold=1\nnext=3\n") << fault.name;
    EXPECT_EQ(permissionsOf(path), c.mode) << fault.name;
  }
  ::umask(savedMask);
}

TEST_F(ConfigFileDisk, ShortWritesStillWriteEverything) {
  const SystemCallsGuard guard;
  host::durable::systemCalls().write = [](int fd, const void* buffer, size_t size) -> ssize_t {
    return ::write(fd, buffer, std::min<size_t>(size, 7));
  };
  const auto file = opened();
  file->writeKey("key", ByteString(std::string(1000, 'x')));
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(readText(path), "[Recent]\nkey=" + std::string(1000, 'x') + "\n");
}

// The file is read to its end whatever size it had when it was opened: it may have grown or
// shrunk since, and reads may come back short.
TEST_F(ConfigFileDisk, ReadsTheWholeFileWhateverSizeItWasSaidToHave) {
  static off_t sizeChange;
  const SystemCallsGuard guard;
  host::durable::systemCalls().fstat = [](int fd, struct stat* status) {
    const int result = ::fstat(fd, status);
    if (S_ISREG(status->st_mode))
      status->st_size = std::max<off_t>(0, status->st_size + sizeChange);
    return result;
  };
  host::durable::systemCalls().read = [](int fd, void* buffer, size_t size) -> ssize_t {
    return ::read(fd, buffer, std::min<size_t>(size, 4093));
  };
  const std::string longValue(40000, 'v');
  writeText(path, "[Recent]\na=" + longValue + "\nb=2\n");
  for (const off_t change : {off_t{0}, off_t{-40000}, off_t{-1}, off_t{1}, off_t{5000}}) {
    sizeChange = change;
    const auto file = opened();
    ASSERT_EQ(file->keyCount(), 2) << change;
    EXPECT_EQ(file->value(0).length(), 0xFFFF < longValue.size() ? 0xFFFF : longValue.size())
        << change;
    EXPECT_EQ(std::string(file->value(1).view()), "2") << change;
  }
}

// A failure to make the rename durable comes after the file was replaced: flush says it failed,
// though the file already holds the new content, and so does the object.
TEST_F(ConfigFileDisk, AFailedSyncOfTheDirectoryIsReported) {
  const auto file = opened();
  file->writeKey("k", "v");
  flushFailing(*file, faults::directorySyncFails);
  EXPECT_EQ(readText(path), "[Recent]\nk=v\n");
  EXPECT_EQ(entriesOf(*file, "Recent"), (Entries{{"k", "v"}}));
}

// A flush refused before its rename leaves the object holding what the file holds at once, its
// positions too before any selectGroup: neither its writes nor its deletions stay in view, and
// no later flush writes them.
TEST_F(ConfigFileDisk, ARefusedFlushDropsItsChanges) {
  writeText(path, "[Recent]\na=1\nb=2\n");
  const auto file = opened();
  file->deleteKey("a");
  file->writeKey("c", "3");
  flushFailing(*file, faults::renameFails);
  ASSERT_EQ(file->keyCount(), 2);
  EXPECT_EQ(file->keyName(0).view(), "a");
  EXPECT_EQ(file->value(1).view(), "2");
  EXPECT_EQ(entriesOf(*file, "Recent"), (Entries{{"a", "1"}, {"b", "2"}}));
  file->writeKey("d", "4");
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(readText(path), "[Recent]\na=1\nb=2\nd=4\n");
}

// A file that exists but cannot be read is never overwritten by what little we hold.
TEST_F(ConfigFileDisk, AnUnreadableFileIsRecordedAndNotOverwritten) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    std::string reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "Not a regular file"},
      {"a directory", [](const std::string& path) { fs::create_directory(path); },
       std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    directory.clear();
    c.make(path);
    const ErrorWatch errors;
    const auto file = opened();
    ASSERT_TRUE(errors.newError()) << c.name;
    EXPECT_EQ(errors.newError()->reason, c.reason) << c.name;
    EXPECT_EQ(file->keyCount(), 0) << c.name;
    file->writeKey("k", "v");
    EXPECT_FALSE(file->flush()) << c.name;
    EXPECT_FALSE(fs::is_regular_file(path)) << c.name;
  }
}

// An exception on the way to the file is reported with its own reason, not as a lack of memory:
// a system error's code, or EIO for anything else.
TEST_F(ConfigFileDisk, AnExceptionIsReportedWithItsOwnReason) {
  writeText(path, "[Recent]\na=1\n");
  {
    const SystemCallsGuard guard;
    host::durable::systemCalls().read = [](int, void*, size_t) -> ssize_t {
      throw std::runtime_error("a reader that throws");
    };
    const ErrorWatch errors;
    const auto file = opened();
    ASSERT_TRUE(errors.newError());
    EXPECT_EQ(errors.newError()->reason, std::strerror(EIO));
    EXPECT_EQ(file->keyCount(), 0);
  }
  const auto file = opened();
  file->writeKey("k", "v");
  const SystemCallsGuard guard;
  host::durable::systemCalls().write = [](int, const void*, size_t) -> ssize_t {
    throw std::system_error(ENOSPC, std::generic_category());
  };
  const ErrorWatch errors;
  EXPECT_FALSE(file->flush());
  ASSERT_TRUE(errors.newError());
  EXPECT_EQ(errors.newError()->reason, std::strerror(ENOSPC));
  EXPECT_EQ(readText(path), "[Recent]\na=1\n");
}

// Every build, the 32-bit one too, sees files past 2 GiB and times past 2038: without that a
// stat fails with EOVERFLOW on large files and large inode numbers, and the list reads as
// unreadable there.
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8 && sizeof(ino_t) == 8);

// A list file larger than any list (a sparse 3 GiB file) is refused by its size, as unreadable,
// and left as it is.
TEST_F(ConfigFileDisk, AFileOverAGibibyteIsRefusedBySizeAndKept) {
  writeText(path, "[Recent]\na=1\n");
  const std::uintmax_t size = std::uintmax_t{3} << 30;
  fs::resize_file(path, size);
  writeText(directory / "beside.bin", "");
  fs::resize_file(directory / "beside.bin", size);
  const ErrorWatch errors;
  const auto file = opened();
  ASSERT_TRUE(errors.newError());
  EXPECT_EQ(errors.newError()->reason, "File too large (more than 1024 MiB)");
  EXPECT_EQ(file->keyCount(), 0);
  file->writeKey("k", "v");
  EXPECT_FALSE(file->flush());
  EXPECT_EQ(fs::file_size(path), size);
}

TEST_F(ConfigFileDisk, AnUnreadableFileFailsInTheMiddleOfReading) {
  const InjectedFault readFails(faults::readFails);
  writeText(path, "[Recent]\na=1\n");
  const ErrorWatch errors;
  const auto file = opened();
  EXPECT_EQ(file->keyCount(), 0);
  ASSERT_TRUE(errors.newError());
  EXPECT_EQ(errors.newError()->reason, std::strerror(EIO));
  EXPECT_FALSE(file->flush());
  EXPECT_EQ(readText(path), "[Recent]\na=1\n");
}

// --- Size ---------------------------------------------------------------------------------------

std::string keyNumber(int i) {
  const std::string digits = std::to_string(i);
  return join("k", std::string(6 - digits.size(), '0'), digits);
}

// The recent list trims from the front: keyName(0), then deleteKey of it, until nine are left.
// A group of 100,000 keys that another program wrote must survive that (and the count must
// saturate rather than wrap).
TEST_F(ConfigFileLargeGroup, TrimsAHundredThousandKeysToNine) {
  constexpr int keys = 100000;
  std::string text = "[Before]\nx=1\n[Recent]\n";
  for (int i = 0; i < keys; ++i) text += keyNumber(i) + "=value " + std::to_string(i) + "\n";
  text += "[After]\ny=2\n";
  writeText(path, text);

  const auto file = opened();
  ASSERT_EQ(file->keyCount(), 0xFFFF);
  EXPECT_EQ(file->keyName(0xFFFE).view(), keyNumber(0xFFFE));
  while (file->keyCount() > 9) file->deleteKey(file->keyName(0));

  Entries expected;
  for (int i = keys - 9; i < keys; ++i) {
    expected.emplace_back(keyNumber(i), "value " + std::to_string(i));
  }
  EXPECT_EQ(entriesOf(*file, "Recent"), expected);
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(entriesOnDisk(path, "Recent"), expected);
  EXPECT_EQ(entriesOnDisk(path, "Before"), (Entries{{"x", "1"}}));
  EXPECT_EQ(entriesOnDisk(path, "After"), (Entries{{"y", "2"}}));
}

TEST_F(ConfigFileLargeGroup, AVeryLongLineIsReadAndKept) {
  const std::string text = "[Recent]\nlong=" + std::string(8 << 20, 'x') + "\n; after\n";
  writeText(path, text);
  const auto file = opened();
  ASSERT_EQ(file->keyCount(), 1);
  EXPECT_EQ(file->value(0).view(), std::string(ByteString::maxLength, 'x'));
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(readText(path), text);
}

// --- Crashes ------------------------------------------------------------------------------------

std::string payloadFor(long counter) {
  return std::string(40000 + counter % 1000, static_cast<char>('a' + counter % 26)) +
         std::to_string(counter);
}

// Flushes state after state until it is killed; each state holds a counter and a payload made
// from it, so a file mixing two states shows.
int flushForever(const std::string& path, long firstCounter) {
  ConfigFile file;
  file.open(ByteString(path));
  file.selectGroup("Recent");
  for (long counter = firstCounter; counter < firstCounter + 1000000; ++counter) {
    file.writeKey("counter", ByteString(std::to_string(counter)));
    file.writeKey("payload", ByteString(payloadFor(counter)));
    file.flush();
  }
  return 0;
}

TEST_F(ConfigFileCrash, AProcessKilledWhileFlushingLeavesOneWholeState) {
  writeText(path, "; kept\n[Other]\nx=1\n[Recent]\ncounter=0\npayload=" + payloadFor(0) + "\n");
  std::mt19937 random(7);
  long lastCounter = 0;
  for (int round = 0; round < 8; ++round) {
    const pid_t child = forkChild([&] { return flushForever(path, lastCounter + 1); });
    ASSERT_NE(child, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string text = readText(path);
    const IniDocument document = IniDocument::parse(text);
    const Snapshot snapshot = document.contents();
    ASSERT_EQ(snapshot.size(), 2u) << "round " << round;
    EXPECT_EQ(snapshot[0], (std::pair<std::string, Entries>{"Other", {{"x", "1"}}}));
    const Entries& recent = snapshot[1].second;
    ASSERT_EQ(recent.size(), 2u) << "round " << round;
    ASSERT_EQ(recent[0].first, "counter");
    const long counter = std::stol(recent[0].second);
    EXPECT_GE(counter, lastCounter) << "round " << round;
    EXPECT_EQ(recent[1], (std::pair<std::string, std::string>{"payload", payloadFor(counter)}))
        << "round " << round;
    EXPECT_TRUE(text.starts_with("; kept\n[Other]\nx=1\n[Recent]\n"));
    const std::vector<std::string> files = filesIn(directory.path());
    EXPECT_TRUE(files == (std::vector<std::string>{".pelgrn.ini.lock", "pelgrn.ini"}) ||
                files ==
                    (std::vector<std::string>{".pelgrn.ini.lock", ".pelgrn.ini.tmp", "pelgrn.ini"}))
        << "at most the one temporary file may be left, beside the lock file";
    lastCounter = counter;
  }
  const auto file = opened();
  file->writeKey("counter", "final");
  ASSERT_TRUE(file->flush());
  EXPECT_EQ(filesIn(directory.path()),
            (std::vector<std::string>{".pelgrn.ini.lock", "pelgrn.ini"}));
}

}  // namespace
