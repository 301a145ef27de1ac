// FilePath: joining with one '/', an absolute path replacing what it joins, and full paths made
// absolute against the working directory and resolved lexically.
#include "platform/file_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using platform::ByteString;
using platform::FilePath;

std::string workingDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

std::string fullPathOf(const std::string& path) {
  return std::string(FilePath(ByteString(path)).fullPath().view());
}

TEST(FilePathTest, FullPathResolvesDotsAndSlashesLexically) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/", "/"},
      {"/a/b", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"//a///b//", "/a/b"},
      {"/..", "/"},
      {"/a/b/../../../..", "/"},
      {"/a/../../b", "/b"},
      {"/a/..b/.c/...", "/a/..b/.c/..."},
      {"/home/user/.config/pelgrin/./pelgrn.ini", "/home/user/.config/pelgrin/pelgrn.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(fullPathOf(c.path), c.expected) << c.path;
}

TEST(FilePathTest, ARelativePathStartsAtTheWorkingDirectory) {
  const std::string cwd = workingDirectory();
  ASSERT_FALSE(cwd.empty());
  const std::string parent =
      cwd == "/" ? "/" : cwd.substr(0, std::max<std::size_t>(cwd.rfind('/'), 1));
  const std::string base = cwd == "/" ? "" : "/";
  EXPECT_EQ(fullPathOf(""), cwd);
  EXPECT_EQ(fullPathOf("."), cwd);
  EXPECT_EQ(fullPathOf("x/./y/"), cwd + base + "x/y");
  EXPECT_EQ(fullPathOf("x/../pelgrn.ini"), cwd + base + "pelgrn.ini");
  EXPECT_EQ(fullPathOf(".."), parent);
}

TEST(FilePathTest, AppendJoinsWithOneSlash) {
  struct Case {
    const char* path;
    const char* other;
    const char* expected;
  };
  const Case cases[] = {
      {"/data", "pelgrn.ini", "/data/pelgrn.ini"},
      {"/data/", "pelgrn.ini", "/data/pelgrn.ini"},
      {"/data", "sub/pelgrn.ini", "/data/sub/pelgrn.ini"},
      {"/data", "/etc/pelgrn.ini", "/etc/pelgrn.ini"},
      {"/data", "", "/data"},
      {"/data", "../up", "/up"},
      {"/", "pelgrn.ini", "/pelgrn.ini"},
  };
  for (const Case& c : cases) {
    FilePath path{ByteString(c.path)};
    path.append(FilePath(ByteString(c.other)));
    EXPECT_EQ(path.fullPath().view(), c.expected) << c.path << " + " << c.other;
  }
}

TEST(FilePathTest, AppendChainsAndAnEmptyPathTakesTheOther) {
  FilePath path{ByteString()};
  path.append(FilePath("/home")).append(FilePath("user")).append(FilePath("pelgrn.ini"));
  EXPECT_EQ(path.fullPath(0, 0, 0xFFF8).view(), "/home/user/pelgrn.ini");
}

}  // namespace
