// Documents as people name them: a file's title and file:// URI, and commands made absolute where
// they are relative paths of existing files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <pelgrin/documents.h>

#include "tests/support/files.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;

// Runs the test inside a directory of its own, as the working directory.
class DocumentsTest : public ::testing::Test {
 protected:
  // The working directory changes before "sub" is made, so "sub" and every relative path in these
  // tests land inside the temporary directory; the old directory is saved first so that TearDown
  // can return to it.
  void SetUp() override {
    previous = fs::current_path();
    fs::current_path(directory.path());
    fs::create_directory("sub");
    testing::writeText("sub/notes.txt", "notes");
  }
  // Google Test calls TearDown before it destroys the fixture, so the process leaves the temporary
  // directory before that directory's member is destroyed.
  void TearDown() override { fs::current_path(previous); }

  testing::TemporaryDirectory directory;
  fs::path previous;
};

// Each byte a URI path cannot hold becomes %XX in uppercase hex: a space becomes %20, '%' becomes
// %25, '#' becomes %23 and '?' becomes %3F. The UTF-8 bytes of ü become %C3%BC. Unreserved
// characters and sub-delimiters stay as they are. A lone byte 0xff that is not UTF-8 is still
// escaped, as %FF.
TEST(FileUri, EncodesWhatAUriPathCannotHold) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/notes.txt", "file:///home/u/notes.txt"},
      {"/a b/50%#1?.txt", "file:///a%20b/50%25%231%3F.txt"},
      {"/x/Grüße \"q\" [1]{2}<3>|\\^`",
       "file:///x/Gr%C3%BC%C3%9Fe%20%22q%22%20%5B1%5D%7B2%7D%3C3%3E%7C%5C%5E%60"},
      {"/keep/-._~!$&'()*+,;=:@", "file:///keep/-._~!$&'()*+,;=:@"},
      {"/tab\there/new\nline/\xff", "file:///tab%09here/new%0Aline/%FF"},
  };
  // The input path is streamed so that a failure names its case.
  for (const auto& [path, uri] : cases) EXPECT_EQ(fileUri(path), uri) << path;
}

// One reader of file:// URIs for every use: the scheme in any case, this machine by any of its
// names, escapes decoded, and nothing that is not an absolute local path.
TEST(LocalFile, IsAnAbsolutePathOrAFileUriOfThisMachine) {
  // The machine's own name is read at run time, so the cases do not depend on where the test runs.
  const std::string host = testing::hostName();
  std::string upperHost = host;
  // The character is cast through unsigned char because std::toupper is undefined for negative
  // values other than EOF.
  for (char& c : upperHost) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // These cases are refused: an escape that would make a '/' or a NUL, a raw NUL, a malformed
  // escape, a query, a fragment, a port, an authority with no path, a relative or option-like
  // path, and any other scheme. Escapes may be written in either case.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/home/u/a b.txt", "/home/u/a b.txt"},
      {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
      {"FILE:///x", "/x"},
      {"file:/x", "/x"},
      {"file://localhost/x", "/x"},
      {"File://LocalHost/x", "/x"},
      {"file://" + host + "/x", "/x"},
      {"file://" + upperHost + "/x", "/x"},
      {"file:///Gr%c3%bc%C3%9Fe/%25%3F%23", "/Grüße/%?#"},
      {"file:///", "/"},
      {"file://otherhost.invalid/x", std::nullopt},
      {"file://localhost:80/x", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:///a%2Fb", std::nullopt},
      {"file:///a%2fb", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a%4", std::nullopt},
      {"file:///x?q", std::nullopt},
      {"file:///x#f", std::nullopt},
      {"file:relative/x", std::nullopt},
      {"relative/x", std::nullopt},
      {"-x", std::nullopt},
      {"https://example.org/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<fs::path> local = localFileOf(text);
    // Both sides are compared as optional strings, so the refused cases compare as nullopt.
    EXPECT_EQ(local ? std::optional(local->string()) : std::nullopt, expected) << text;
  }
}

// isMissing looks at the local files that the same reader finds, and at nothing else.
TEST_F(DocumentsTest, AFileOfThisMachineByItsNameCanBeMissing) {
  const std::string here = fs::current_path().string();
  const std::string byName = "file://" + testing::hostName() + here;
  EXPECT_FALSE(isMissing(byName + "/sub/notes.txt"));
  EXPECT_TRUE(isMissing(byName + "/sub/gone.txt"));
  EXPECT_TRUE(isMissing("FILE://" + here + "/sub/gone.txt"));
  // This path is missing too, but a file of another host is not local, so it is not reported.
  EXPECT_FALSE(isMissing("file://otherhost.invalid" + here + "/sub/gone.txt"));
  // A relative path is not read as a local file, so it is never reported missing.
  EXPECT_FALSE(isMissing("sub/gone.txt"));
}

TEST_F(DocumentsTest, AFileIsTitledByItsNameAndOpenedByItsUri) {
  const std::string base = fileUri(fs::current_path());
  // Paths are resolved against the working directory and normalized. Redundant "." and ".." parts
  // go, and a trailing slash is dropped, so "sub/" is titled "sub". The root keeps "/" as its
  // title.
  const std::pair<const char*, Document> cases[] = {
      {"sub/notes.txt", {"notes.txt", base + "/sub/notes.txt"}},
      {"./sub/../sub/./notes.txt", {"notes.txt", base + "/sub/notes.txt"}},
      {"sub/", {"sub", base + "/sub"}},
      {"/", {"/", "file:///"}},
  };
  for (const auto& [path, document] : cases)
    EXPECT_EQ(fileDocument(path).value(), document) << path;

  // A missing file fails; the message gives the absolute path followed by the system's text for
  // the error.
  const Result<Document> missing = fileDocument("sub/missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::fileUnusable);
  EXPECT_EQ(missing.error().message(), "cannot use " +
                                           (fs::current_path() / "sub/missing.txt").string() +
                                           ": No such file or directory");
}

TEST_F(DocumentsTest, RelativePathsOfExistingFilesBecomeAbsolute) {
  const std::string here = fs::current_path().string();
  // Only a relative path of an existing file becomes absolute. Missing files, absolute paths (left
  // unnormalized), URIs, "file:" with a relative path, commands with arguments and the empty
  // command all come back unchanged.
  const std::pair<const char*, std::string> cases[] = {
      {"sub/notes.txt", here + "/sub/notes.txt"},
      {"./sub/notes.txt", here + "/sub/notes.txt"},
      {"sub/missing.txt", "sub/missing.txt"},
      {"/elsewhere/../x.txt", "/elsewhere/../x.txt"},
      {"https://example.org/sub/notes.txt", "https://example.org/sub/notes.txt"},
      {"file:sub/notes.txt", "file:sub/notes.txt"},
      {"editor sub/notes.txt", "editor sub/notes.txt"},
      {"", ""},
  };
  for (const auto& [command, expected] : cases)
    EXPECT_EQ(absoluteCommand(command), expected) << command;
}

}  // namespace
}  // namespace pelgrin
