/*
 * Cuts a raw SMBIOS table into structures that own copies of their bytes and strings, so the input
 * need not outlive the result. The parser walks front to back, each structure's end giving the
 * start of the next. The accessors then read fields by offset and answer 0 or "" beyond the data,
 * so callers need no length checks.
 */
#include "wmic/smbios.h"

namespace wmic {

unsigned SmbiosStructure::byte_at(std::size_t offset) const {
  return offset < formatted.size() ? formatted[offset] : 0;
}

unsigned SmbiosStructure::word_at(std::size_t offset) const {
  // Little-endian: bytes 34 12 give 0x1234. A word cut by the end keeps its low byte.
  return byte_at(offset) | (byte_at(offset + 1) << 8);
}

unsigned long SmbiosStructure::dword_at(std::size_t offset) const {
  return word_at(offset) | (static_cast<unsigned long>(word_at(offset + 2)) << 16);
}

std::string SmbiosStructure::string_at(std::size_t offset) const {
  const unsigned number = byte_at(offset);
  if (number == 0 || number > strings.size()) return "";
  return strings[number - 1];
}

std::vector<SmbiosStructure> parse_smbios_table(const std::string& bytes) {
  constexpr unsigned kEndOfTable = 127;
  std::vector<SmbiosStructure> structures;
  std::size_t position = 0;
  while (position + 4 <= bytes.size()) {
    const unsigned type = static_cast<unsigned char>(bytes[position]);
    const std::size_t length = static_cast<unsigned char>(bytes[position + 1]);
    // The length byte counts the four header bytes, so a smaller value cannot be a structure.
    if (length < 4 || position + length > bytes.size()) break;

    SmbiosStructure structure;
    structure.type = type;
    structure.formatted.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                               bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
    // The string set: NUL-terminated strings closed by an empty one (two NULs when it is empty).
    std::size_t cursor = position + length;
    bool closed = false;
    // An empty set has two NULs; the loop below would consume just one and start the next
    // structure a byte early.
    if (cursor + 1 < bytes.size() && bytes[cursor] == '\0' && bytes[cursor + 1] == '\0') {
      cursor += 2;
      closed = true;
    }
    while (!closed && cursor < bytes.size()) {
      const std::size_t end = bytes.find('\0', cursor);
      if (end == std::string::npos) break;
      if (end == cursor) {
        cursor = end + 1;
        closed = true;
        break;
      }
      structure.strings.push_back(bytes.substr(cursor, end - cursor));
      cursor = end + 1;
    }
    // A structure whose strings are cut off is dropped; those before it are kept.
    if (!closed) break;
    structures.push_back(std::move(structure));
    if (type == kEndOfTable) break;
    position = cursor;
  }
  return structures;
}

}  // namespace wmic
