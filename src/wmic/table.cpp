/*
 * Lays out header and rows as blank-padded columns, measuring every cell first so that one set of
 * widths serves all lines.
 */
#include "wmic/table.h"

#include <algorithm>

namespace wmic {

namespace {

constexpr char kLineEnd[] = "\r\r\n";

void append_line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                 std::string* out) {
  for (std::size_t column = 0; column < widths.size(); ++column) {
    const std::string cell = column < cells.size() ? cells[column] : "";
    *out += cell;
    // Each width must be at least the cell's size, or this unsigned subtraction wraps.
    out->append(widths[column] - cell.size(), ' ');
  }
  *out += kLineEnd;
}

}  // namespace

std::string format_table(const std::vector<std::string>& header,
                         const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (std::size_t column = 0; column < header.size(); ++column) {
    std::size_t width = header[column].size();
    for (const auto& row : rows) {
      if (column < row.size()) width = std::max(width, row[column].size());
    }
    // Header "Size" over a cell of 12 characters gives 14, so the header line gets ten blanks
    // after its name.
    widths.push_back(width + 2);
  }
  std::string out;
  append_line(header, widths, &out);
  for (const auto& row : rows) append_line(row, widths, &out);
  out += kLineEnd;
  return out;
}

}  // namespace wmic
