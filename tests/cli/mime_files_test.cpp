// The desktop's MIME files as pelgrin meets them: whatever stands in them, a listing and the
// properties of an entry are still given, with the types that the built-in table knows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

TEST_F(CliTest, AHugeGlobFileLeavesTypesToTheBuiltInTable) {
  TemporaryDirectory data;
  fs::create_directories(data.path() / "mime");
  const fs::path globs2 = data.path() / "mime" / "globs2";
  writeText(globs2, "90:text/x-wrong:*.txt\n");
  fs::resize_file(globs2, std::uintmax_t{1} << 40);  // a terabyte, sparse
  environment = {{"XDG_DATA_HOME", data.path().string()}, {"XDG_DATA_DIRS", data.path().string()}};
  add("notes", "/home/u/notes.txt");
  EXPECT_NE(succeed({"list"}).out.find("notes"), std::string::npos);
  EXPECT_NE(succeed({"show", "notes"}).out.find("text/plain"), std::string::npos);
}

}  // namespace
}  // namespace pelgrin::cli::testing
