// The label every surface shows for a title: controls as visible marks, bidirectional controls
// written out, width capped with an ellipsis in the middle, access keys escaped where asked.
#include <gtest/gtest.h>

#include <string>

#include "hosts/common/label.h"
#include "tests/support/hostile_titles.h"

namespace pelgrin::hosts {
namespace {

TEST(SafeLabel, ShowsWhatWouldActOrHide) {
  const std::pair<std::string, std::string> cases[] = {
      {"Invoice \u202Efdp.exe", "Invoice [U+202E]fdp.exe"},
      {"tab\there\nline", "tab\u2409here\u240Aline"},
      {"esc\x1B[0m del\x7F", "esc\u241B[0m del\u2421"},
      {"nel\xC2\x85 ls\u2028", "nel[U+0085] ls[U+2028]"},
      {"bad \xFF\xC3 bytes", "bad \uFFFD\uFFFD bytes"},
      {"R\xC3\xA9sum\xC3\xA9 \u65E5\u672C e\xCC\x81",
       "R\xC3\xA9sum\xC3\xA9 \u65E5\u672C e\xCC\x81"},
      {"a_b", "a_b"},
      {"", ""},
  };
  for (const auto& [title, label] : cases) EXPECT_EQ(safeLabel(title), label) << title;
  EXPECT_EQ(safeLabel("snake_case__", labelColumns, AccessKeys::doubled), "snake__case____");
}

TEST(SafeLabel, CapsTheWidthWithAnEllipsisInTheMiddle) {
  EXPECT_EQ(safeLabel("abcdefghij", 7), "abc\u2026hij");
  EXPECT_EQ(safeLabel("abcdefghij", 10), "abcdefghij");
  // Wide letters take two columns each; a combining mark stays with its letter.
  EXPECT_EQ(safeLabel("\u6F22\u6F22\u6F22\u6F22\u6F22", 7), "\u6F22\u2026\u6F22\u6F22");
  EXPECT_EQ(safeLabel("e\xCC\x81"
                      "bcdefghe\xCC\x81",
                      5),
            "e\xCC\x81"
            "b\u2026"
            "he\xCC\x81");
  // An override cut off in the middle is still written out, never half shown.
  const std::string label = safeLabel(std::string(100, 'x') + "\u202E" + std::string(100, 'y'), 20);
  EXPECT_EQ(label, "xxxxxxxxxx\u2026yyyyyyyyy");
  EXPECT_EQ(safeLabel("abc", 0), "\u2026");
}

TEST(SafeLabel, EveryHostileTitleIsSafe) {
  for (const std::string& title : testing::hostileTitles) {
    for (const AccessKeys keys : {AccessKeys::none, AccessKeys::doubled}) {
      const std::string label = safeLabel(title, labelColumns, keys);
      EXPECT_EQ(testing::unsafeIn(label, 2 * labelColumns), "") << label;
    }
  }
  EXPECT_NE(safeLabel(testing::hostileTitles[0]).find("[U+202E]"), std::string::npos);
}

}  // namespace
}  // namespace pelgrin::hosts
