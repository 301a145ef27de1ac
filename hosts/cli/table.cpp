// Aligning a table's rows and fitting them to a terminal.
#include "hosts/cli/table.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "hosts/cli/display_width.h"
#include "hosts/cli/text_escape.h"

namespace pelgrin::cli::detail {
namespace {

// The widths of a table's columns narrowed, the widest first, until a row fits `columns`; none
// narrower than its `least`.
std::vector<std::size_t> fitted(std::vector<std::size_t> widths,
                                const std::vector<std::size_t>& least, std::size_t columns) {
  // Two blank columns separate each pair of cells, so the row's total is the widths plus 2 ×
  // (count − 1).
  std::size_t total = 2 * (widths.size() - 1);
  for (const std::size_t width : widths) total += width;
  // Narrows one column by one character a step. Widths {10, 6} in 14 columns start at 18 and go 9,
  // 8, 7, 6 on the first column, ending at {6, 6}; with equal widths the strict comparison narrows
  // the leftmost first.
  while (total > columns) {
    std::size_t widest = widths.size();
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] > std::max<std::size_t>(least[i], 1) &&
          (widest == widths.size() || widths[i] > widths[widest])) {
        widest = i;
      }
    }
    // Every column is already at its least width (never below 1), so the row stays wider than
    // `columns` rather than narrowing further.
    if (widest == widths.size()) break;
    --widths[widest];
    --total;
  }
  return widths;
}

}  // namespace

Table::Table(std::vector<std::string> header) {
  rows_.emplace_back();
  for (std::string& cell : header) rows_.back().push_back({std::move(cell), {}});
}

void Table::add(std::vector<std::string> row, std::string_view mark, std::size_t markedColumn) {
  std::vector<Cell> cells;
  for (std::string& cell : row) cells.push_back({printable(cell), {}});
  if (!mark.empty()) cells.at(markedColumn).mark = mark;
  rows_.push_back(std::move(cells));
}

void Table::print(std::ostream& out, std::size_t columns) {
  // The yielding column is removed from every row, header included, and only when a width is
  // given; afterward `yielding_` still names the index, but printing continues with the narrower
  // rows.
  if (columns > 0 && yielding_ && !yieldingFits(columns)) {
    for (auto& row : rows_) {
      if (*yielding_ < row.size()) row.erase(row.begin() + static_cast<long>(*yielding_));
    }
  }
  std::vector<std::size_t> widths = naturalWidths();
  if (columns > 0) widths = fitted(std::move(widths), leastWidths(), columns);
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::size_t markWidth = displayWidth(row[i].mark);
      // The text is elided to the room left after the mark, at least 1, so the mark is never cut.
      const std::string cell =
          elided(row[i].text, widths[i] > markWidth ? widths[i] - markWidth : 1) + row[i].mark;
      line += cell;
      if (i + 1 < row.size()) {
        // Pads each cell but the last to its column's width plus the two-blank gap; a cell that
        // came out wider still gets the two blanks.
        line.append(widths[i] > displayWidth(cell) ? widths[i] - displayWidth(cell) + 2 : 2, ' ');
      }
    }
    out << line << '\n';
  }
}

std::vector<std::size_t> Table::naturalWidths() const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A column's natural width is its widest cell, text and mark together.
      widths[i] = std::max(widths[i], displayWidth(row[i].text) + displayWidth(row[i].mark));
    }
  }
  return widths;
}

std::vector<std::size_t> Table::leastWidths() const {
  std::vector<std::size_t> least(naturalWidths().size(), 1);
  for (const auto& row : rows_) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!row[i].mark.empty()) least[i] = std::max(least[i], displayWidth(row[i].mark) + 2);
    }
  }
  return least;
}

bool Table::yieldingFits(std::size_t columns) const {
  // The yielding column counts whole and every other column at most `roomy`: widths {30, 50} with
  // column 1 yielding need 24 + 50 + 2 = 76, which fits 80.
  constexpr std::size_t roomy = 24;
  const std::vector<std::size_t> widths = naturalWidths();
  std::size_t total = widths.empty() ? 0 : 2 * (widths.size() - 1);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    total += i == *yielding_ ? widths[i] : std::min(widths[i], roomy);
  }
  return total <= columns;
}

}  // namespace pelgrin::cli::detail
