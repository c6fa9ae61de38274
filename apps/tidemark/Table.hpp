// Plain-text tables for the terminal: columns padded to their widest cell.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tidemark::cli {

class Table {
 public:
  explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
  // Cells are made printable (see cli::printable): they often hold outside texts.
  void add(std::vector<std::string> row);
  // Prints the header and the rows, two blanks between columns.
  void print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tidemark::cli
