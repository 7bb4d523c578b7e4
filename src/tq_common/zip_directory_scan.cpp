/*
 * Finds the central directory from the end of the archive, walks its records and works out which
 * bytes each entry occupies. ScanZipDirectory runs the steps: end record, ZIP64 values, the
 * directory itself, then for each record its local header. Overlaps are marked last, because they
 * need all extents. A step that fails early returns what the scan holds so far. When fewer records
 * parse than are declared, a new end record is built for the intact ones.
 */
#include "tq_common/zip_directory_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tq_common::unzip {

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFF;
// A directory larger than this is not read whole (no real package comes near it).
constexpr std::uint64_t kMaxDirectorySize = 512ull * 1024 * 1024;

// Little-endian, taken from the highest byte down: the bytes 34 12 give 0x1234. A count above 8
// would not fit the result.
std::uint64_t Le(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

const unsigned char* Bytes(const std::string& text, std::size_t at) {
  return reinterpret_cast<const unsigned char*>(text.data()) + at;
}

// True means that all size bytes are there, so callers may index the result up to size. Reaching
// the end of the file earlier counts as failure.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string* out) {
  out->assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t read = ::pread(fd, &(*out)[done], size - done, static_cast<off_t>(offset + done));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    done += static_cast<std::size_t>(read);
  }
  return true;
}

struct DirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The end record nearest the end of the file whose comment ends with the file, else the last one.
bool FindEndRecord(int fd, std::uint64_t archive_size, std::uint64_t* end_offset,
                   DirectoryPlace* place) {
  std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, kEndRecordSize + kMaxCommentSize));
  std::string tail;
  if (tail_size < kEndRecordSize || !ReadAt(fd, archive_size - tail_size, tail_size, &tail)) {
    return false;
  }
  std::size_t found = std::string::npos;
  // The decrement inside the condition lets the unsigned index run down to 0 and still stop.
  for (std::size_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
    // The first hit of the backward search is kept as the fallback for an archive with bytes added
    // after its comment.
    if (found == std::string::npos) found = at;
    // The signature can also occur inside a comment, so the length field has to agree: in a
    // 100-byte tail, a record at 70 must state a comment of 8 bytes (70 + 22 + 8).
    if (at + kEndRecordSize + Le(Bytes(tail, at + 20), 2) == tail_size) {
      found = at;
      break;
    }
  }
  if (found == std::string::npos) return false;
  *end_offset = archive_size - tail_size + found;
  place->entries = Le(Bytes(tail, found + 10), 2);
  place->size = Le(Bytes(tail, found + 12), 4);
  place->offset = Le(Bytes(tail, found + 16), 4);
  return true;
}

// Replaces the values of a classic end record by those of the ZIP64 end record, where present.
void ReadZip64EndRecord(int fd, std::uint64_t end_offset, DirectoryPlace* place) {
  if (place->entries != kMax16 && place->size != kMax32 && place->offset != kMax32) return;
  std::string locator;
  std::string record;
  // The locator lies directly before the classic end record and holds the offset of the ZIP64
  // record in its bytes 8 to 15. If a check fails, the classic values stay as they are.
  if (end_offset < kZip64LocatorSize ||
      !ReadAt(fd, end_offset - kZip64LocatorSize, kZip64LocatorSize, &locator) ||
      locator.compare(0, 4, "PK\x06\x07") != 0 ||
      !ReadAt(fd, Le(Bytes(locator, 8), 8), kZip64EndRecordSize, &record) ||
      record.compare(0, 4, "PK\x06\x06") != 0) {
    return;
  }
  place->entries = Le(Bytes(record, 32), 8);
  place->size = Le(Bytes(record, 40), 8);
  place->offset = Le(Bytes(record, 48), 8);
}

// One central record at *at: its flags and local header offset; *at moves past it.
bool ParseCentralRecord(const std::string& directory, std::size_t* at, ZipRecord* record,
                        std::uint64_t* compressed_size) {
  if (*at + kCentralRecordSize > directory.size() ||
      directory.compare(*at, 4, "PK\x01\x02") != 0) {
    return false;
  }
  const unsigned char* fixed = Bytes(directory, *at);
  std::size_t name_size = Le(fixed + 28, 2);
  std::size_t extra_size = Le(fixed + 30, 2);
  std::size_t comment_size = Le(fixed + 32, 2);
  std::size_t extra_at = *at + kCentralRecordSize + name_size;
  std::size_t next = extra_at + extra_size + comment_size;
  // From here on the name, extra field and comment are known to lie inside the directory, which
  // the reads below rely on.
  if (next > directory.size()) return false;

  record->flags = static_cast<std::uint16_t>(Le(fixed + 8, 2));
  *compressed_size = Le(fixed + 20, 4);
  std::uint64_t uncompressed_size = Le(fixed + 24, 4);
  record->begin = Le(fixed + 42, 4);
  for (std::size_t field = extra_at; field + 4 <= extra_at + extra_size;) {
    std::size_t id = Le(Bytes(directory, field), 2);
    std::size_t size = Le(Bytes(directory, field + 2), 2);
    std::size_t data = field + 4;
    // A field that runs past the extra area ends the walk, but the record still counts with the
    // values found so far.
    if (data + size > extra_at + extra_size) break;
    if (id == kZip64ExtraId) {
      // The 64-bit values follow in this order, each only when its 32-bit field is saturated.
      std::size_t value = data;
      auto take = [&](std::uint64_t* target) {
        if (*target != kMax32 || value + 8 > data + size) return;
        *target = Le(Bytes(directory, value), 8);
        value += 8;
      };
      // The uncompressed size is not kept; it is taken so that its 8 bytes are passed over. If
      // just the compressed size is saturated, this call moves nothing and the next one reads the
      // first 8 bytes.
      take(&uncompressed_size);
      take(compressed_size);
      take(&record->begin);
    }
    field = data + size;
  }
  *at = next;
  return true;
}

// The name and extra lengths come from the local header, as they may differ from those in the
// central record. With begin 1000, a name of 8, an extra field of 28 and 500 bytes of data, the
// data starts at 1066 and end is 1566. Without a readable header extent_known stays false, and
// MarkOverlaps passes the record by.
void ReadExtent(int fd, std::uint64_t compressed_size, ZipRecord* record) {
  std::string header;
  if (!ReadAt(fd, record->begin, kLocalHeaderSize, &header) ||
      header.compare(0, 4, "PK\x03\x04") != 0) {
    return;
  }
  std::uint64_t data = record->begin + kLocalHeaderSize + Le(Bytes(header, 26), 2) +
                       Le(Bytes(header, 28), 2);
  record->end = data + compressed_size;
  record->extent_known = record->end >= data;  // no wrap-around
}

// An extent overlaps another exactly when it begins before the furthest end of those that begin
// no later, or when the next one (by beginning) begins before it ends.
void MarkOverlaps(std::vector<ZipRecord>& records) {
  std::vector<ZipRecord*> known;
  for (ZipRecord& record : records) {
    if (record.extent_known) known.push_back(&record);
  }
  // Pointers are sorted instead of the records, which must stay in directory order.
  std::sort(known.begin(), known.end(),
            [](const ZipRecord* a, const ZipRecord* b) { return a->begin < b->begin; });
  std::uint64_t furthest_end = 0;
  for (std::size_t i = 0; i < known.size(); ++i) {
    // Comparing neighbours alone is not enough: with [0,100), [10,20) and [50,60), the third
    // begins after the second ends but still lies inside the first. The furthest end, 100, reveals
    // it.
    if (i > 0 && known[i]->begin < furthest_end) known[i]->overlaps = true;
    if (i + 1 < known.size() && known[i + 1]->begin < known[i]->end) known[i]->overlaps = true;
    furthest_end = std::max(furthest_end, known[i]->end);
  }
}

std::string EndRecord(std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
  std::string record("PK\x05\x06", 4);
  auto put = [&](std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) record.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(0, 2);  // this disk
  put(0, 2);  // the directory's disk
  put(entries, 2);
  put(entries, 2);
  put(size, 4);
  put(offset, 4);
  put(0, 2);  // comment length
  return record;
}

}  // namespace

ZipDirectoryScan ScanZipDirectory(int fd) {
  ZipDirectoryScan scan;
  struct stat status;
  if (::fstat(fd, &status) != 0) return scan;
  scan.archive_size = static_cast<std::uint64_t>(status.st_size);

  std::uint64_t end_offset = 0;
  DirectoryPlace place;
  if (!FindEndRecord(fd, scan.archive_size, &end_offset, &place)) return scan;
  ReadZip64EndRecord(fd, end_offset, &place);
  scan.declared_entries = place.entries;
  if (place.offset > scan.archive_size) return scan;
  // The check above keeps the subtraction from wrapping. A stated size beyond the end of the file
  // is cut, so the records that are present can still be read.
  std::uint64_t size = std::min({place.size, scan.archive_size - place.offset, kMaxDirectorySize});
  std::string directory;
  if (!ReadAt(fd, place.offset, static_cast<std::size_t>(size), &directory)) return scan;

  std::size_t at = 0;
  // The declared count may be far too large; the first record that does not parse ends the loop
  // and leaves at on the end of the intact ones.
  while (scan.records.size() < place.entries) {
    ZipRecord record;
    std::uint64_t compressed_size = 0;
    if (!ParseCentralRecord(directory, &at, &record, &compressed_size)) break;
    ReadExtent(fd, compressed_size, &record);
    scan.records.push_back(record);
  }
  MarkOverlaps(scan.records);

  bool damaged = scan.records.size() < place.entries;
  // The rebuilt record has 16-bit and 32-bit fields, and a count of 0xFFFF would ask for a ZIP64
  // record. For 3 intact records of 200 bytes in all at offset 5000, intact_length is 5200 and the
  // new record states 3, 200 and 5000.
  if (damaged && !scan.records.empty() && place.offset + at <= kMax32 &&
      scan.records.size() < kMax16) {
    scan.intact_length = place.offset + at;
    scan.intact_end_record = EndRecord(scan.records.size(), at, place.offset);
  }
  return scan;
}

}  // namespace tq_common::unzip
