// Walking a raw SMBIOS structure table.
#pragma once

#include <string>
#include <vector>

namespace wmic {

struct SmbiosStructure {
  unsigned type = 0;
  std::vector<unsigned char> formatted;  // the formatted area, header included
  std::vector<std::string> strings;      // the string set; number 1 is strings[0]

  // The byte, word or double word at offset in the formatted area; 0 past its end.
  unsigned byte_at(std::size_t offset) const;
  unsigned word_at(std::size_t offset) const;
  unsigned long dword_at(std::size_t offset) const;
  // The string whose number is the byte at offset; "" for number 0 or one past the set.
  std::string string_at(std::size_t offset) const;
};

// The structures of a table, up to its end-of-table record (type 127) or its first damaged one.
std::vector<SmbiosStructure> parse_smbios_table(const std::string& bytes);

}  // namespace wmic
