#include "apps/tidemark/front/Table.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "apps/cli/Cli.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

// Terminal columns of a UTF-8 text, counted as code points (good enough for names and dots).
size_t width(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// A flexible column never shrinks below this (or its header).
constexpr size_t narrowest = 8;

std::string_view colourCode(UsageLevel level) {
  switch (level) {
    case UsageLevel::low:
      return "\x1b[32m";
    case UsageLevel::elevated:
      return "\x1b[33m";
    case UsageLevel::high:
      break;
  }
  return "\x1b[31m";
}

std::optional<size_t> columnsSetting() {
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 20 || n > 10000) return std::nullopt;
  return static_cast<size_t>(n);
}

}  // namespace

TableStyle TableStyle::forStandardOutput() {
  TableStyle style;
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  style.colour = terminal && (noColour == nullptr || *noColour == '\0') &&
                 !(term != nullptr && std::string_view(term) == "dumb");
  winsize size{};
  if (auto columns = columnsSetting())
    style.width = *columns;
  else if (terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
    style.width = size.ws_col;
  return style;
}

std::string cutToColumns(const std::string& text, size_t columns) {
  if (width(text) <= columns) return text;
  std::string out;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (used + 1 >= columns) break;
    out.append(text, i, next - i);
    ++used;
    i = next;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\u2026";
}

void Table::add(std::vector<std::string> row, std::optional<UsageLevel> level) {
  for (auto& cell : row) cell = Text::printable(cell);
  rows_.push_back(std::move(row));
  levels_.push_back(level);
}

std::vector<size_t> Table::columnWidths(size_t available) const {
  std::vector<size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  auto total = [&] {
    size_t sum = widths.empty() ? 0 : 2 * (widths.size() - 1);
    for (size_t w : widths) sum += w;
    return sum;
  };
  // Narrow the widest flexible column, one column at a time, until the table fits.
  while (total() > available) {
    size_t* widest = nullptr;
    for (size_t c : flexible_) {
      if (c >= widths.size()) continue;
      size_t floor = std::max(narrowest, width(rows_[0].size() > c ? rows_[0][c] : ""));
      if (widths[c] > floor && (widest == nullptr || widths[c] > *widest)) widest = &widths[c];
    }
    if (widest == nullptr) break;
    --*widest;
  }
  return widths;
}

void Table::print(std::ostream& out, const TableStyle& style) const {
  const std::vector<size_t> widths = columnWidths(style.width);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const auto& row = rows_[r];
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      std::string cell = cutToColumns(row[i], widths[i]);
      size_t pad = widths[i] - width(cell);
      if (style.colour && levels_[r] && levelColumn_ == i)
        line += std::string(colourCode(*levels_[r])) + cell + "\x1b[0m";
      else
        line += cell;
      if (i + 1 < row.size()) line.append(pad + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace tidemark::cli
