// Running out of memory at any allocation, the pelgrin program never dies of a signal: when memory
// stays short it says "pelgrin: out of memory" and exits with status 1, printing nothing else,
// and the list is left whole. Each allocation fails in turn, from reading the arguments (the
// program's static objects included) through the component to building the --json output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

class OutOfMemory : public CliTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a preloaded operator new cannot come before the sanitizer's runtime";
#endif
    for (int i = 0; i < 2; ++i) add("document " + std::to_string(i), "/d/" + std::to_string(i));
    list = readText(listFile());
  }

  // Runs pelgrin with allocation `number` failing, and with `fromThenOn` every later one too.
  Outcome failingAt(unsigned number, bool fromThenOn, std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--dir", directory.path().string()});
    const char* variable = fromThenOn ? "PELGRIN_TEST_FAIL_NEW_FROM" : "PELGRIN_TEST_FAIL_NEW";
    return run(
        Invocation{std::move(arguments),
                   {{"LD_PRELOAD", PELGRIN_FAILING_NEW_PATH}, {variable, std::to_string(number)}},
                   {},
                   std::nullopt});
  }

  std::string list;
};

// Memory runs out, from one allocation on, while `--json list` reads the list and builds its
// output. Until the run gets through without a failing allocation, each says so in its one line:
// as JSON, as --json asks, once the program has begun to read its arguments.
TEST_F(OutOfMemory, MemoryRunningOutEndsInOneLine) {
  const std::string beforeMain = "pelgrin: out of memory\n";
  const std::string asJson = R"({"error":{"kind":"outOfMemory","message":"out of memory"}})"
                             "\n";
  bool mainBegun = false;
  unsigned number = 0;
  for (;; ++number) {
    const Outcome result = failingAt(number, true, {"--json", "list"});
    if (result.status == 0) break;
    ASSERT_EQ(result.status, 1) << "allocation " << number << ": " << result.err;
    mainBegun = mainBegun || result.err == asJson;
    ASSERT_EQ(result.err, mainBegun ? asJson : beforeMain) << "allocation " << number;
    ASSERT_EQ(result.out, "") << "allocation " << number;
  }
  EXPECT_GT(number, 100u) << "the component and the output allocate";
  EXPECT_TRUE(mainBegun);
  EXPECT_EQ(readText(listFile()), list);
}

// One allocation of `add` fails, each in turn: whatever the program does then, it ends with
// status 0 or 1 and one line of reason, and the list holds either what it held or the new
// document as well.
TEST_F(OutOfMemory, OneFailingAllocationNeverBreaksTheProgramOrTheList) {
  unsigned number = 0;
  for (;; ++number) {
    const Outcome result = failingAt(number, false, {"add", "new", "/new"});
    if (result.status == 0 && result.err.empty()) break;
    EXPECT_TRUE(result.status == 0 || result.status == 1)
        << "allocation " << number << ": " << result.status << " " << result.err;
    if (result.status == 1) {
      EXPECT_TRUE(result.err.starts_with("pelgrin: ")) << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    const std::string now = readText(listFile());
    EXPECT_TRUE(now == list || now == list + "new=/new\n")
        << "allocation " << number << ": " << now;
    writeText(listFile(), list);
  }
  EXPECT_GT(number, 100u) << "the component allocates";
}

}  // namespace
}  // namespace pelgrin::cli::testing
