// A scan of a zip archive's central directory for what the reader library does not tell: where
// each entry's data lies in the archive (local header to the end of its data), whether it shares
// bytes with another entry's, and each record's flags. Also rebuilds an end record for a directory
// that is damaged after some intact records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tq_common::unzip {

struct ZipRecord {
  std::uint16_t flags = 0;          // general-purpose bit flags
  bool extent_known = false;        // the local header was read
  std::uint64_t begin = 0;          // offset of the local header
  std::uint64_t end = 0;            // one past the last byte of the entry's data
  bool overlaps = false;            // [begin, end) shares bytes with another entry's
};

struct ZipDirectoryScan {
  std::uint64_t archive_size = 0;
  std::uint64_t declared_entries = 0;
  std::vector<ZipRecord> records;   // the leading records that parse, in directory order
  // When the directory is damaged after records.size() intact records: the archive's bytes up to
  // the end of those records followed by this end record make an archive of just them.
  std::uint64_t intact_length = 0;
  std::string intact_end_record;
};

// Scans the archive open at fd. Never fails: an unreadable directory gives no records.
ZipDirectoryScan ScanZipDirectory(int fd);

}  // namespace tq_common::unzip
