// Document kinds: the types a table of commands (plain paths and URLs) gets from the desktop's
// MIME database, and from the built-in table where there is no database; the database's glob
// rules, read from handmade glob files; and where the database is looked for.
#include "platform/document_kinds.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostplatform/services/mime_database.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using host::mime::MimeDatabase;
using pelgrin::testing::TemporaryDirectory;
using pelgrin::testing::writeText;
using platform::ByteString;
using platform::documentKindOfUrl;
using platform::typeNameOfKind;

std::string typeNameOf(const std::string& command) {
  return std::string(typeNameOfKind(documentKindOfUrl(ByteString(command))).view());
}

struct Case {
  const char* command;
  const char* typeName;
};

// Each test puts the database it needs in the process's place, and the process's back after.
class DocumentKindsTest : public ::testing::Test {
 protected:
  void TearDown() override { host::mime::exchangeSystemDatabase(saved_); }

  static void useDatabase(const std::vector<std::string>& directories) {
    host::mime::exchangeSystemDatabase(
        std::make_shared<const MimeDatabase>(MimeDatabase::read(directories)));
  }

 private:
  std::shared_ptr<const MimeDatabase> saved_ = host::mime::exchangeSystemDatabase(nullptr);
};

// The database that shared-mime-info installs (scripts/install-deps.sh).
TEST_F(DocumentKindsTest, TheDesktopDatabaseGivesRealTypes) {
  useDatabase({"/usr/share/mime"});
  const Case cases[] = {
      {"/home/a/README.md", "text/markdown"},
      {"/home/a/data.csv", "text/csv"},
      {"/home/a/book.epub", "application/epub+zip"},
      {"/src/main.cpp", "text/x-c++src"},
      {"/music/song.flac", "audio/flac"},
      {"/photos/IMG_0001.HEIC", "image/heif"},
      {"file:///home/a/My%20Notes.md", "text/markdown"},
      {"file:///home/a/escaped%2Ecsv", "text/csv"},
      {"/home/a/notes.txt", "text/plain"},
      {"/home/a/b.pdf?page=2", "application/pdf"},
      {"/srv/page.html", "text/html"},  // weighed above application/xhtml+xml
      {"/home/a/archive.tar.gz", "application/x-compressed-tar"},  // the longest pattern
      {"/src/Makefile", "text/x-makefile"},
      {"/home/a/", "inode/directory"},
      {"https://example.org/report.pdf", "text/x-uri"},
      {"/home/a/no-extension", "application/octet-stream"},
      {"mailto:someone@example.org", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(typeNameOf(c.command), c.typeName) << c.command;
}

// Where there is no database, or it knows no type for the name, the built-in table decides.
TEST_F(DocumentKindsTest, WithoutADatabaseTheBuiltInTableDecides) {
  TemporaryDirectory nowhere;
  useDatabase({nowhere / "missing"});
  const Case cases[] = {
      {"/home/a/notes.txt", "text/plain"},
      {"/home/a/NOTES.TXT", "text/plain"},
      {"/home/a/b.pdf", "application/pdf"},
      {"file:///home/a/b.pdf", "application/pdf"},
      {"FILE://localhost/home/a/B.Pdf", "application/pdf"},
      {"file:/home/a/b.pdf", "application/pdf"},
      {"/srv/page.html", "text/html"},
      {"/srv/page.htm", "text/html"},
      {"/d/a.odt", "application/vnd.oasis.opendocument.text"},
      {"/d/a.ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"/d/a.odp", "application/vnd.oasis.opendocument.presentation"},
      {"/d/a.doc", "application/msword"},
      {"/d/a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"/d/a.xls", "application/vnd.ms-excel"},
      {"/d/a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"/d/a.ppt", "application/vnd.ms-powerpoint"},
      {"/d/a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"/d/a.rtf", "application/rtf"},
      {"/i/a.png", "image/png"},
      {"/i/a.jpg", "image/jpeg"},
      {"/i/a.JPEG", "image/jpeg"},
      {"/i/a.gif", "image/gif"},
      {"/i/a.svg", "image/svg+xml"},
      {"/i/a.webp", "image/webp"},
      {"/i/a.bmp", "image/bmp"},
      {"/home/a/", "inode/directory"},
      {"/", "inode/directory"},
      {"file:///home/a/", "inode/directory"},
      {"http://example.org/", "text/x-uri"},
      {"HTTPS://example.org/report.pdf", "text/x-uri"},
      {"file:///home/a/b.pdf?page=2", "application/pdf"},
      {"file:///home/a/b.pdf#top", "application/pdf"},
      {"/home/a/b.png?x=1#y", "image/png"},
      {"/home/a.pdf/readme", "application/octet-stream"},
      {"/home/a/.pdf", "application/octet-stream"},
      {"/home/a/README.md", "application/octet-stream"},
      {"/home/a/archive.tar.gz", "application/octet-stream"},
      {"/home/a/pdf", "application/octet-stream"},
      {"mailto:someone@example.org", "application/octet-stream"},
      {"ftp://example.org/a.pdf", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"?", "application/octet-stream"},
      {"file:", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(typeNameOf(c.command), c.typeName) << c.command;
}

// Two mime directories, the user's before the system's, each with its own rules.
TEST(MimeDatabaseTest, MatchesByWeightKindLengthAndDirectory) {
  TemporaryDirectory directory;
  fs::create_directories(directory.path() / "user");
  fs::create_directories(directory.path() / "system");
  writeText(directory / "user/globs2",
            "# comments and lines that make no sense are skipped\n"
            "not a rule\n"
            "x:bad/weight:*.bad\n"
            "50:user/ours:*.shared\n"
            "0:text/x-diff:__NOGLOBS__\n"
            "50:text/x-diff:*.diff\n"
            "50:user/flags:*.flag:cs,unknown:more fields\r\n");
  writeText(directory / "system/globs2",
            "55:text/x-diff:*.patch\n"
            "50:text/x-diff:*.diff\n"
            "50:system/theirs:*.shared\n"
            "50:system/bad:*.bad\n"
            "80:text/html:*.html\n"
            "50:application/xhtml+xml:*.html\n"
            "50:text/x-c++src:*.C:cs\n"
            "50:text/x-csrc:*.c\n"
            "50:application/gzip:*.gz\n"
            "50:application/x-compressed-tar:*.tar.gz\n"
            "50:text/x-makefile:makefile\n"
            "50:text/x-makefile-like:makefil?\n"
            "10:text/x-readme:readme*\n"
            "50:application/x-trash:*~\n"
            "50:application/x-troff-man:*.[1-9]\n");
  const MimeDatabase database =
      MimeDatabase::read({directory / "user", directory / "missing", directory / "system"});
  struct NameCase {
    const char* name;
    std::optional<std::string> type;
  };
  const NameCase cases[] = {
      {"page.html", "text/html"},                    // the greater weight
      {"PAGE.HTML", "text/html"},                    // without regard to case
      {"main.C", "text/x-c++src"},                   // a case-sensitive rule
      {"main.c", "text/x-csrc"},                     // ... that matches only its case
      {"a.tar.gz", "application/x-compressed-tar"},  // the longest pattern
      {"a.gz", "application/gzip"},                  //
      {"Makefile", "text/x-makefile"},               // a literal name beats a pattern
      {"Makefilx", "text/x-makefile-like"},          // fnmatch patterns
      {"README.txt", "text/x-readme"},               //
      {"notes.txt~", "application/x-trash"},         //
      {"ls.1", "application/x-troff-man"},           //
      {"a.shared", "user/ours"},                     // the more important directory
      {"a.bad", "system/bad"},                       // a malformed rule is skipped
      {"a.patch", std::nullopt},                     // dropped by __NOGLOBS__
      {"a.diff", "text/x-diff"},                     // ... and given again
      {"a.flag", "user/flags"},                      // unknown flags and fields ignored
      {"a.FLAG", std::nullopt},                      //
      {"unknown.xyz", std::nullopt},                 //
      {"", std::nullopt},                            //
  };
  for (const NameCase& c : cases) {
    const std::optional<std::string_view> type = database.typeOf(c.name);
    EXPECT_EQ(type ? std::optional<std::string>(*type) : std::nullopt, c.type) << c.name;
  }
}

// A globs2 that is missing, no regular file (a named pipe must not hang the reader, a device not
// be read without end) or larger than any real one (a huge sparse file must not exhaust memory)
// leaves the older globs file to be read.
TEST(MimeDatabaseTest, ReadsAnOlderGlobsFileWhereThereIsNoUsableGlobs2) {
  TemporaryDirectory directory;
  enum class InTheWay { nothing, pipe, device, hugeFile };
  for (const InTheWay inTheWay :
       {InTheWay::nothing, InTheWay::pipe, InTheWay::device, InTheWay::hugeFile}) {
    directory.clear();
    const fs::path globs2 = directory / "globs2";
    if (inTheWay == InTheWay::pipe) {
      ASSERT_EQ(::mkfifo(globs2.c_str(), 0600), 0);
    }
    if (inTheWay == InTheWay::device) fs::create_symlink("/dev/zero", globs2);
    if (inTheWay == InTheWay::hugeFile) {
      writeText(globs2, "50:text/x-wrong:*.md\n");
      fs::resize_file(globs2, std::uintmax_t{1} << 40);  // a terabyte, sparse
    }
    writeText(directory / "globs", "# old\ntext/markdown:*.md\ntext/plain:*.txt\n");
    const MimeDatabase database = MimeDatabase::read({directory.path().string()});
    EXPECT_EQ(database.typeOf("a.MD").value_or(""), "text/markdown") << static_cast<int>(inTheWay);
  }
  EXPECT_TRUE(MimeDatabase::read({directory / "none"}).empty());
}

// Icon names come from the type's name and the database's icons files, the user's directory
// first; a name that could lead a theme lookup out of its folders is never given.
TEST_F(DocumentKindsTest, IconNamesOfATypeAreSafeAndMostSpecificFirst) {
  TemporaryDirectory directory;
  fs::create_directories(directory.path() / "user");
  fs::create_directories(directory.path() / "system");
  writeText(directory / "user/generic-icons", "text/x-mine:x-mine-generic\n");
  writeText(directory / "system/generic-icons",
            "# comment\ntext/x-mine:x-system-generic\ntext/x-bad:../../../etc/passwd\n"
            "text/x-hidden:.hidden\nbroken line\n:no-type\ntext/x-empty:\n");
  writeText(directory / "system/icons", "text/x-mine:x-mine-own\n");
  useDatabase({directory / "user", directory / "system"});
  using Names = std::vector<std::string>;
  EXPECT_EQ(host::mime::iconNamesOfType("text/x-mine"),
            (Names{"x-mine-own", "text-x-mine", "x-mine-generic", "text-x-generic"}));
  EXPECT_EQ(host::mime::iconNamesOfType("text/x-bad"), (Names{"text-x-bad", "text-x-generic"}));
  EXPECT_EQ(host::mime::iconNamesOfType("text/x-hidden"),
            (Names{"text-x-hidden", "text-x-generic"}));
  EXPECT_EQ(host::mime::iconNamesOfType("image/../../x"), (Names{"image-x-generic"}));
  for (const char* none : {"", "plain", "/x", "text/"}) {
    EXPECT_EQ(host::mime::iconNamesOfType(none), Names{}) << none;
  }
}

TEST(MimeDatabaseTest, LooksWhereTheBaseDirectoryRulesSay) {
  using Directories = std::vector<std::string>;
  EXPECT_EQ(host::mime::mimeDirectories(nullptr, nullptr, "/home/a"),
            (Directories{"/home/a/.local/share/mime", "/usr/local/share/mime", "/usr/share/mime"}));
  EXPECT_EQ(host::mime::mimeDirectories("/data", "/x:relative:/y", "/home/a"),
            (Directories{"/data/mime", "/x/mime", "/y/mime"}));
  EXPECT_EQ(host::mime::mimeDirectories("relative", "", nullptr),
            (Directories{"/usr/local/share/mime", "/usr/share/mime"}));
}

// Types beyond the built-in kinds get kinds of their own, more of them than one byte can number:
// each kind names its type as it is handed out.
TEST_F(DocumentKindsTest, EveryTypeTheDatabaseGivesKeepsItsName) {
  TemporaryDirectory directory;
  std::string rules;
  for (int i = 0; i < 300; ++i) {
    rules += "50:x-test/type" + std::to_string(i) + ":*.e" + std::to_string(i) + "\n";
  }
  writeText(directory / "globs2", rules);
  useDatabase({directory.path().string()});
  std::set<platform::DocumentKind> kinds;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      const std::string name = "x-test/type" + std::to_string(i);
      const platform::DocumentKind kind = documentKindOfUrl(ByteString("/a.e" + std::to_string(i)));
      EXPECT_EQ(typeNameOfKind(kind).view(), name);
      EXPECT_EQ(documentKindOfUrl(ByteString("/b.e" + std::to_string(i))), kind) << name;
      kinds.insert(kind);
    }
  }
  EXPECT_GT(kinds.size(), 200u);
  EXPECT_EQ(typeNameOf("/a.pdf"), "application/pdf") << "where the database knows no type";
}

TEST(DocumentKindsBuiltIn, EveryKindHasOneNameAndOtherValuesAreUnknown) {
  const platform::DocumentKind unknown = documentKindOfUrl(ByteString());
  EXPECT_EQ(typeNameOfKind(unknown).view(), "application/octet-stream");
  std::set<std::string> names;
  int named = 0;
  for (int kind = 0; kind <= 255; ++kind) {
    const std::string name(typeNameOfKind(static_cast<platform::DocumentKind>(kind)).view());
    ASSERT_FALSE(name.empty()) << kind;
    if (name == "application/octet-stream") continue;
    ++named;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(named)) << "no two kinds share a name";
}

}  // namespace
