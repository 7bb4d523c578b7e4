// The tool's output shape: a header line of column names, then one line per device. Every column
// is as wide as its longest entry plus two blanks, and every line ends in CR CR LF (the tool's
// text stream adds a CR to its own CR LF when its output goes to a pipe); a blank line closes the
// table.
#pragma once

#include <string>
#include <vector>

namespace wmic {

std::string format_table(const std::vector<std::string>& header,
                         const std::vector<std::vector<std::string>>& rows);

}  // namespace wmic
