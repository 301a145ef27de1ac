// Rows of cells aligned in columns, as the command-line host shows lists and records to people:
// each cell escaped by printable() and measured as a terminal shows it, and the whole fitted to
// the terminal's width when it has one. Internal to the command-line host.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelgrin::cli::detail {

// Rows of cells aligned in columns. A cell may end in a mark ("  (not found)") that is never
// cut: its text gives way instead. One column may be marked as the first to give way: it is left
// out when it would not fit whole beside the others, each kept to `roomy` columns at least.
class Table {
 public:
  explicit Table(std::vector<std::string> header);
  void add(std::vector<std::string> row, std::string_view mark = {}, std::size_t markedColumn = 0);
  void yieldingColumn(std::size_t column) { yielding_ = column; }

  // Aligned by what a terminal shows; with `columns`, each row fits them, its cells elided.
  void print(std::ostream& out, std::size_t columns);

 private:
  struct Cell {
    std::string text;
    std::string mark;
  };

  std::vector<std::size_t> naturalWidths() const;
  // A column holding a mark keeps it whole, and a character of its text before it.
  std::vector<std::size_t> leastWidths() const;
  bool yieldingFits(std::size_t columns) const;

  std::vector<std::vector<Cell>> rows_;
  std::optional<std::size_t> yielding_;
};

}  // namespace pelgrin::cli::detail
