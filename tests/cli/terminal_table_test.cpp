// Tables for people at a terminal fit its width: cells elided in the middle by display width
// (wide East Asian characters and emoji take two columns, combining marks none) and aligned by
// what is shown; notices elide long titles; --plain and --json stay whole.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;

// The columns a code point takes, for the characters of these tests.
std::size_t columnsOf(char32_t point) {
  if (point >= 0x0300 && point <= 0x036F) return 0;
  const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                    (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xFF00 && point <= 0xFF60) ||
                    (point >= 0x1F300 && point <= 0x1F64F) ||
                    (point >= 0x1F900 && point <= 0x1F9FF);
  return wide ? 2 : 1;
}

// Where each cell of a table's line begins, in columns: cells are parted by two blanks or more.
struct Line {
  std::size_t width = 0;
  std::vector<std::size_t> cellStarts;
};

Line measured(const std::string& text) {
  Line line;
  std::size_t blanks = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) point = point << 6 | (text[at + i] & 0x3F);
    if (point != ' ' && (line.cellStarts.empty() || blanks >= 2)) {
      line.cellStarts.push_back(line.width);
    }
    blanks = point == ' ' ? blanks + 1 : 0;
    line.width += columnsOf(point);
    at += length;
  }
  return line;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class TerminalTable : public CliTest {
 protected:
  void SetUp() override {
    add("Quarterly report", "https://example.org/q3");
    add("보고서 초안.odt", "https://example.org/ko");
    add("会議の議事録.txt", "https://example.org/ja");
    add("🎉 party plan 🎂", "https://example.org/party");
    add("Cafe\u0301 menu", "https://example.org/cafe");
    add(longTitle, "https://example.org/" + std::string(150, 'c') + "/end");
  }

  Outcome atTerminal(std::vector<std::string> arguments, unsigned short columns) const {
    arguments.insert(arguments.begin(), {"--dir", directory.path().string()});
    return run(Invocation{.arguments = std::move(arguments),
                          .environment = {{"COLUMNS", "200"}},
                          .terminalColumns = columns});
  }

  const std::string longTitle = "A very long title " + std::string(120, 't') + " that ends here";
};

TEST_F(TerminalTable, FitsTheTerminalAlignedByWhatIsShown) {
  for (const unsigned short columns : {80, 40}) {
    SCOPED_TRACE(columns);
    const Outcome result = atTerminal({"list"}, columns);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> table = lines(result.out);
    ASSERT_EQ(table.size(), 7u) << result.out;
    const Line header = measured(table[0]);
    // TYPE gives way first, when the terminal is narrow.
    ASSERT_EQ(header.cellStarts.size(), columns == 80 ? 4u : 3u) << table[0];
    for (const std::string& row : table) {
      const Line shown = measured(row);
      EXPECT_LE(shown.width, columns) << row;
      EXPECT_EQ(shown.cellStarts, header.cellStarts) << row;
    }
    EXPECT_NE(result.out.find("A ver"), std::string::npos) << "the beginning stays";
    EXPECT_NE(result.out.find("…"), std::string::npos);
    EXPECT_NE(result.out.find("here"), std::string::npos) << "and so does the end";
  }
}

TEST_F(TerminalTable, FormsForScriptsStayWholeAtATerminal) {
  const Outcome plain = atTerminal({"list", "--plain"}, 40);
  EXPECT_NE(plain.out.find(longTitle + "\thttps://example.org/" + std::string(150, 'c')),
            std::string::npos);
  const Outcome asJson = atTerminal({"--json", "list"}, 40);
  EXPECT_EQ(json::parse(asJson.out).at(0).at("title"), longTitle);
}

TEST_F(TerminalTable, NoticesElideALongTitle) {
  const std::string huge(65535, 'x');
  const Outcome added = succeed({"add", huge, "https://example.org/huge"});
  EXPECT_LT(added.out.size(), 100u) << "a confirmation of one line";
  EXPECT_NE(added.out.find("…"), std::string::npos);
  const Outcome replaced = succeed({"add", huge, "https://example.org/again"});
  ASSERT_NE(replaced.err, "");
  EXPECT_LT(replaced.err.size(), 200u) << replaced.err;
  EXPECT_EQ(json::parse(succeed({"--json", "list"}).out).at(0).at("title"), huge);
}

}  // namespace
}  // namespace pelgrin::cli::testing
