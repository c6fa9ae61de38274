// Plain-text tables for the terminal: columns padded to their widest cell, cut to fit the
// terminal's width, percentages coloured by their usage level where colour is wanted.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/models/UsageLevel.hpp"

namespace tidemark::cli {

// How a table is printed: the columns it may take, and whether it may colour cells.
struct TableStyle {
  size_t width = 80;
  bool colour = false;

  // For standard output: colour on a terminal unless NO_COLOR is set (and not empty) or TERM is
  // "dumb"; the width of $COLUMNS, else of the terminal, else 80.
  static TableStyle forStandardOutput();
};

class Table {
 public:
  explicit Table(std::vector<std::string> header) : rows_{std::move(header)}, levels_{{}} {}
  // Columns that give up width when the table is too wide: their longest cells are cut with "…".
  void setFlexible(std::vector<size_t> columns) { flexible_ = std::move(columns); }
  // The column whose cell takes the row's level colour.
  void setLevelColumn(size_t column) { levelColumn_ = column; }
  // Cells are made printable (see cli::printable): they often hold outside texts.
  void add(std::vector<std::string> row, std::optional<UsageLevel> level = std::nullopt);
  // Prints the header and the rows, two blanks between columns.
  void print(std::ostream& out, const TableStyle& style = {}) const;

 private:
  std::vector<size_t> columnWidths(size_t width) const;

  std::vector<std::vector<std::string>> rows_;
  std::vector<std::optional<UsageLevel>> levels_;
  std::vector<size_t> flexible_;
  std::optional<size_t> levelColumn_;
};

// `text` cut to at most `columns` columns: blanks before the cut go, "…" marks it.
std::string cutToColumns(const std::string& text, size_t columns);

}  // namespace tidemark::cli
