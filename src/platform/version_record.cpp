/*
 * Finds a version record in an ELF file by walking the section header table with plain positioned
 * reads. The identification bytes choose a Layout and a byte order, and from then on Fields
 * decodes every number, so one path serves both classes and both byte orders. The section name
 * table is loaded once, then each section is matched by name and its record checked by signature.
 * Offsets and sizes from the file are checked against the file size before they are used to read.
 */
#include "platform/version_record.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// Reads go through pread with explicit offsets, so there is no file position to keep track of
// between calls.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

  bool is_open() const { return fd_.valid(); }

  // Size of a regular file; -1 for anything else.
  off_t size() const {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
  }

  // Reads exactly length bytes at offset.
  bool read_at(std::uint64_t offset, std::size_t length, unsigned char* out) const {
    std::size_t done = 0;
    while (done < length) {
      ssize_t got = pread(fd_.get(), out + done, length - done, static_cast<off_t>(offset + done));
      // End of file before length bytes counts as failure, so a caller never sees a partly filled
      // buffer as success.
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  UniqueFd fd_;
};

// Fixed-width fields in the file's byte order.
class Fields {
 public:
  explicit Fields(bool big_endian) : big_endian_(big_endian) {}

  std::uint64_t get(const unsigned char* at, int width) const {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      // Bytes are taken most significant first: the little-endian pair 01 02 is visited as 02, 01
      // and gives 0x0201.
      int index = big_endian_ ? i : width - 1 - i;
      value = value << 8 | at[index];
    }
    return value;
  }

 private:
  bool big_endian_;
};

// Where the fields of the ELF header and of a section header lie, per class.
struct Layout {
  std::size_t header_size;
  std::size_t shoff_at, shoff_width, shentsize_at, shnum_at, shstrndx_at;
  std::size_t section_size;
  std::size_t name_at, type_at, offset_at, size_at, link_at, word;  // word: offset/size width
};

constexpr Layout kElf32{52, 32, 4, 46, 48, 50, 40, 0, 4, 16, 20, 24, 4};
constexpr Layout kElf64{64, 40, 8, 58, 60, 62, 64, 0, 4, 24, 32, 40, 8};

struct Section {
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
};

// Subtracting instead of adding avoids wraparound: for offset 90, length 20 and file size 100, the
// test is 20 <= 10, which fails.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t file_size) {
  return offset <= file_size && length <= file_size - offset;
}

}  // namespace

std::optional<VersionRecord> read_version_record(const std::string& path) {
  File file(path);
  if (!file.is_open()) return std::nullopt;
  const off_t signed_size = file.size();
  // Also turns away the -1 of a non-regular file, before the cast below would make it a huge
  // unsigned size.
  if (signed_size < EI_NIDENT) return std::nullopt;
  const std::uint64_t file_size = static_cast<std::uint64_t>(signed_size);

  unsigned char header[64] = {};
  if (!file.read_at(0, EI_NIDENT, header)) return std::nullopt;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return std::nullopt;
  const Layout* layout = header[EI_CLASS] == ELFCLASS32   ? &kElf32
                         : header[EI_CLASS] == ELFCLASS64 ? &kElf64
                                                          : nullptr;
  if (layout == nullptr) return std::nullopt;
  if (header[EI_DATA] != ELFDATA2LSB && header[EI_DATA] != ELFDATA2MSB) return std::nullopt;
  const Fields fields(header[EI_DATA] == ELFDATA2MSB);
  // The header is read again from the start, now at the full length of its class; the first read
  // covered just the identification bytes.
  if (file_size < layout->header_size || !file.read_at(0, layout->header_size, header)) {
    return std::nullopt;
  }

  const std::uint64_t shoff = fields.get(header + layout->shoff_at, layout->shoff_width);
  const std::uint64_t shentsize = fields.get(header + layout->shentsize_at, 2);
  std::uint64_t shnum = fields.get(header + layout->shnum_at, 2);
  std::uint64_t shstrndx = fields.get(header + layout->shstrndx_at, 2);
  // A larger entry size is accepted, since entries are stepped by shentsize and only the known
  // leading part is decoded. The check also keeps the division below from dividing by zero.
  if (shoff == 0 || shentsize < layout->section_size) return std::nullopt;

  auto read_section = [&](std::uint64_t index, Section* out) {
    std::vector<unsigned char> raw(layout->section_size);
    const std::uint64_t at = shoff + index * shentsize;
    if (!fits(at, layout->section_size, file_size) ||
        !file.read_at(at, raw.size(), raw.data())) {
      return false;
    }
    out->name = static_cast<std::uint32_t>(fields.get(&raw[layout->name_at], 4));
    out->type = static_cast<std::uint32_t>(fields.get(&raw[layout->type_at], 4));
    out->offset = fields.get(&raw[layout->offset_at], layout->word);
    out->size = fields.get(&raw[layout->size_at], layout->word);
    out->link = static_cast<std::uint32_t>(fields.get(&raw[layout->link_at], 4));
    return true;
  };

  // Many sections: the real count and string-table index live in section 0.
  if (shnum == 0 || shstrndx == SHN_XINDEX) {
    Section first{};
    if (!read_section(0, &first)) return std::nullopt;
    if (shnum == 0) shnum = first.size;
    if (shstrndx == SHN_XINDEX) shstrndx = first.link;
  }
  // The whole table must lie in the file: with size 1000, shoff 600 and entries of 64 bytes, 400 /
  // 64 allows 6 sections. This also bounds index * shentsize in the loop below.
  if (shnum == 0 || shnum > (file_size - std::min(shoff, file_size)) / shentsize ||
      shstrndx >= shnum) {
    return std::nullopt;
  }

  Section strings{};
  // The 64 MiB limit caps the allocation that a size field in the file can cause.
  if (!read_section(shstrndx, &strings) || strings.type == SHT_NOBITS ||
      !fits(strings.offset, strings.size, file_size) || strings.size > (64u << 20)) {
    return std::nullopt;
  }
  std::vector<unsigned char> names(static_cast<std::size_t>(strings.size));
  if (!names.empty() && !file.read_at(strings.offset, names.size(), names.data())) {
    return std::nullopt;
  }
  // Comparing the terminator too keeps a longer name that merely starts with the wanted one from
  // matching.
  const std::size_t wanted_length = sizeof kVersionRecordSection;  // with its terminator

  // Index 0 is the reserved entry of the table, so the search starts at 1.
  for (std::uint64_t index = 1; index < shnum; ++index) {
    Section section{};
    if (!read_section(index, &section)) return std::nullopt;
    // The first test must come before the subtraction, which would wrap for a name offset past the
    // table.
    if (section.name >= names.size() || names.size() - section.name < wanted_length ||
        std::memcmp(&names[section.name], kVersionRecordSection, wanted_length) != 0) {
      continue;
    }
    // A NOBITS section has no bytes in the file. A section larger than the record is fine; its
    // first 24 bytes are read.
    if (section.type == SHT_NOBITS || section.size < sizeof(VersionRecord) ||
        !fits(section.offset, sizeof(VersionRecord), file_size)) {
      continue;
    }
    unsigned char raw[sizeof(VersionRecord)];
    if (!file.read_at(section.offset, sizeof raw, raw)) return std::nullopt;
    VersionRecord record{};
    // Listed in the order the words are stored, so word i sits at byte 4 * i; decoding each one
    // converts it from the file's byte order to the host's.
    std::uint32_t* words[] = {&record.dwSignature,        &record.dwStrucVersion,
                              &record.dwFileVersionMS,    &record.dwFileVersionLS,
                              &record.dwProductVersionMS, &record.dwProductVersionLS};
    for (std::size_t i = 0; i < 6; ++i) {
      *words[i] = static_cast<std::uint32_t>(fields.get(raw + 4 * i, 4));
    }
    // A wrong signature does not end the search; a later section of the same name may still match.
    if (record.dwSignature == kVersionRecordSignature) return record;
  }
  return std::nullopt;
}

}  // namespace platform
