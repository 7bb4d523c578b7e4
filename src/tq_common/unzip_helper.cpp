#include "tq_common/unzip_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_mode.h"
#include "platform/unique_fd.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/logger.h"
#include "tq_common/unzip_entry_name.h"
#include "tq_common/unzip_file_replace.h"
#include "tq_common/zip_archive_source.h"
#include "tq_common/zip_directory_scan.h"

namespace {

using namespace tq_common::unzip;

constexpr std::size_t kBufferSize = 64 * 1024;
// A link target is collected in memory, so its length is capped.
constexpr std::size_t kMaxLinkTarget = 4096;
constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;
// Bit 11 of an entry's general purpose flags: the name is stored in UTF-8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr zip_uint16_t kExtraTimestamp = 0x5455;  // "UT"

std::string ToAnsi(const std::wstring& text) {
  return platform::wide_to_multi_byte(platform::CP_ACP, text.data(), text.size());
}

// ---- Entry -------------------------------------------------------------------------------

enum class EntryKind { kFile, kFolder, kLink };

// What Unpack needs to know about one entry, filled by ReadEntry. size has a meaning only when
// readable is true, because readable requires that libzip reported a size.
struct Entry {
  std::string relative;  // below the destination, "/"-separated, in the ANSI code page
  EntryKind kind = EntryKind::kFile;
  bool readable = true;  // not encrypted, and stored or deflated (others come through raw)
  std::uint64_t size = 0;
  FileModeRule mode;
  FileTimes times;
};

// The "UT" block's flags byte and the times that follow it.
bool ReadTimestampBlock(zip_t* archive, zip_uint64_t index, zip_flags_t where, unsigned* flags,
                        std::vector<std::time_t>* times) {
  zip_uint16_t size = 0;
  const zip_uint8_t* data =
      zip_file_extra_field_get_by_id(archive, index, kExtraTimestamp, 0, &size, where);
  if (data == nullptr || size < 1) return false;
  *flags = data[0];
  times->clear();
  // Takes whole four-byte times only: a block of 9 bytes gives the times at 1 and 5, one of 7
  // bytes just the time at 1.
  for (std::size_t at = 1; at + 4 <= size; at += 4) {
    // The bytes are little-endian. The top one is widened to unsigned before the shift, since
    // shifting it as an int could reach the sign bit.
    std::uint32_t value = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                          (static_cast<std::uint32_t>(data[at + 3]) << 24);
    // The time is signed, so 0xFFFFFFFF is -1, one second before 1970.
    times->push_back(static_cast<std::int32_t>(value));
  }
  return true;
}

// Modification time: the directory's "UT" block, else the DOS time taken as local time (the
// reader's). Access time: the local header's "UT" block (the directory does not keep it).
FileTimes EntryTimes(zip_t* archive, zip_uint64_t index, std::time_t dos_time) {
  FileTimes times{dos_time, dos_time};
  unsigned flags = 0;
  std::vector<std::time_t> stamps;
  if (ReadTimestampBlock(archive, index, ZIP_FL_CENTRAL, &flags, &stamps) && (flags & 1) != 0 &&
      !stamps.empty()) {
    times.modified = stamps[0];
  }
  // Set before the local block is read, so that an entry without an access time gets its
  // modification time.
  times.accessed = times.modified;
  if (ReadTimestampBlock(archive, index, ZIP_FL_LOCAL, &flags, &stamps) && (flags & 2) != 0) {
    // The block holds only the times whose flag bits are set, modification first: with flags 3 the
    // access time is stamps[1], with flags 2 it is stamps[0].
    std::size_t at = (flags & 1) != 0 ? 1 : 0;
    if (at < stamps.size()) times.accessed = stamps[at];
  }
  return times;
}

// A name without an exact form, as a file name here, is never written under a substitute.
void LogRefusedName(zip_uint64_t index, const std::string& stored) {
  if (g_logger == nullptr) return;
  std::string hex(2 * stored.size(), '\0');
  tq_common::other_helper::hex_encode(&hex[0], static_cast<unsigned>(hex.size()),
                                      reinterpret_cast<const unsigned char*>(stored.data()),
                                      static_cast<unsigned>(stored.size()));
  g_logger->Log(LOG_LEVEL_WARN, __FILE__, "UnzipHelper::UnzipAll", __LINE__,
                "entry %llu refused: its name (hex %s) has no exact file name here",
                static_cast<unsigned long long>(index), hex.c_str());
}

bool ReadEntry(zip_t* archive, zip_uint64_t index, const ZipRecord& record, Entry* entry) {
  zip_stat_t status;
  const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (raw_name == nullptr || zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &status) != 0 ||
      zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return false;
  }
  const std::string stored(raw_name);
  std::wstring name;
  std::wstring relative;
  if (!DecodeEntryName(stored, (record.flags & kFlagUtf8) != 0, &name)) {
    LogRefusedName(index, stored);
    return false;
  }
  if (!RelativePath(SafeEntryName(name), &relative) || relative.empty()) return false;
  if (!platform::wide_to_multi_byte_exact(platform::CP_ACP, relative.data(), relative.size(),
                                          &entry->relative)) {
    LogRefusedName(index, stored);
    return false;
  }

  mode_t stored_mode = static_cast<mode_t>(attributes >> 16);
  entry->mode.has_unix_mode = system == ZIP_OPSYS_UNIX && stored_mode != 0;
  entry->mode.unix_mode = stored_mode & 0777;
  entry->mode.read_only = (attributes & kDosReadOnly) != 0;
  bool encrypted = (status.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                   status.encryption_method != ZIP_EM_NONE;
  bool readable_method = (status.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                         (status.comp_method == ZIP_CM_STORE || status.comp_method == ZIP_CM_DEFLATE);
  entry->readable = !encrypted && readable_method && (status.valid & ZIP_STAT_SIZE) != 0;
  entry->size = status.size;
  entry->times = EntryTimes(archive, index, (status.valid & ZIP_STAT_MTIME) != 0 ? status.mtime : 0);

  bool trailing_separator = !name.empty() && (name.back() == L'/' || name.back() == L'\\');
  if (entry->mode.has_unix_mode && S_ISLNK(stored_mode)) {
    entry->kind = EntryKind::kLink;
  } else if (trailing_separator || (attributes & kDosDirectory) != 0 ||
             (entry->mode.has_unix_mode && S_ISDIR(stored_mode))) {
    entry->kind = EntryKind::kFolder;
  } else {
    entry->kind = EntryKind::kFile;
  }
  return true;
}

// ---- Links and folders -------------------------------------------------------------------

// A link target stays below the destination when it is relative and never steps up; links made
// by earlier entries obey the same rule, so following them never leaves the destination either.
bool IsContainedLinkTarget(const std::string& target) {
  // symlink() takes a C string, so an embedded null would make a link other than the one checked
  // here.
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
  std::size_t begin = 0;
  while (begin <= target.size()) {
    std::size_t end = target.find('/', begin);
    if (end == std::string::npos) end = target.size();
    // Compares whole steps: "a/..b" passes, "a/../b" is refused.
    if (target.compare(begin, end - begin, "..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

bool ReadLinkTarget(zip_file_t* file, std::vector<char>& buffer, std::string* target) {
  for (;;) {
    zip_int64_t read = zip_fread(file, buffer.data(), buffer.size());
    if (read < 0) return false;
    if (read == 0) return true;
    target->append(buffer.data(), static_cast<std::size_t>(read));
    // Tested after each read, so the string never outgrows the limit by more than one buffer.
    if (target->size() > kMaxLinkTarget) return false;
  }
}

bool CreateFolders(const std::string& path) {
  std::error_code error;
  // create_directories also returns false when the folder already exists, so only the error code
  // tells a failure.
  std::filesystem::create_directories(path, error);
  return !error;
}

// ---- Extraction --------------------------------------------------------------------------

class Extraction {
 public:
  Extraction(zip_t* archive, std::string dest, std::function<bool()> cancelled)
      : archive_(archive),
        dest_(std::move(dest)),
        cancelled_(std::move(cancelled)),
        buffer_(kBufferSize),
        umask_(platform::process_umask()) {}

  // Folder modes go on last, deepest first, so that a read-only folder still takes its files.
  // Never through a link, and never on the destination itself.
  ~Extraction() {
    struct stat dest_status;
    bool dest_known = ::stat(dest_.c_str(), &dest_status) == 0;
    // Entries were added in archive order, so going backwards reaches "a/b" before "a" when the
    // archive lists parents first.
    for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it) {
      platform::UniqueFd folder(
          ::open(it->first.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat status;
      if (!folder || ::fstat(folder.get(), &status) != 0) continue;
      // Device and inode recognise the destination whatever path led to it.
      if (!dest_known || status.st_dev != dest_status.st_dev || status.st_ino != dest_status.st_ino) {
        ::fchmod(folder.get(), it->second);
      }
    }
  }

  bool Unpack(zip_uint64_t index, const ZipRecord* record) {
    // Entries without a known place, or sharing data with another, are refused (zip bombs).
    if (record == nullptr || !record->extent_known || record->overlaps) return false;
    Entry entry;
    if (!ReadEntry(archive_, index, *record, &entry)) return false;
    std::string path = dest_ + "/" + entry.relative;
    if (ThroughArchiveLink(entry.relative, entry.kind == EntryKind::kFolder)) return false;
    if (entry.kind == EntryKind::kFolder) {
      if (!CreateFolders(path)) return false;
      if (entry.mode.has_unix_mode) folder_modes_.emplace_back(path, entry.mode.unix_mode);
      return true;
    }
    if (!entry.readable) return false;  // no password is ever given
    std::string parent = path.substr(0, path.rfind('/'));
    if (parent != last_parent_) {
      if (!CreateFolders(parent)) return false;
      last_parent_ = parent;
    }
    ZipFile file(zip_fopen_index(archive_, index, 0));
    if (!file) return false;
    if (entry.kind == EntryKind::kLink) return WriteLink(file.get(), entry, path);
    entry.mode.umask_bits = umask_;
    if (!ReplaceFileWithEntry(file.get(), entry.size, path, entry.mode, entry.times, buffer_,
                              cancelled_)) {
      return false;
    }
    links_.erase(entry.relative);  // a link of the archive at this name is replaced
    return true;
  }

 private:
  // True when a folder on the way to relative (or relative itself, with whole) is a link that an
  // earlier entry made.
  bool ThroughArchiveLink(const std::string& relative, bool whole) const {
    if (links_.empty()) return false;
    // For "a/b/c" this looks up "a" and then "a/b".
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      if (links_.count(relative.substr(0, slash)) != 0) return true;
    }
    return whole && links_.count(relative) != 0;
  }

  bool WriteLink(zip_file_t* file, const Entry& entry, const std::string& path) {
    std::string target;
    if (!ReadLinkTarget(file, buffer_, &target) || !IsContainedLinkTarget(target)) return false;
    struct stat existing;
    // symlink() does not overwrite, so an existing file or link is removed first. lstat sees a
    // link itself and not its target, and a real folder makes the entry fail.
    if (::lstat(path.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode) || ::unlink(path.c_str()) != 0) return false;
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) return false;
    // Noted before the times are set, so the link is known to later entries even if that last step
    // fails.
    links_.insert(entry.relative);
    const struct timespec stamps[2] = {{entry.times.accessed, 0}, {entry.times.modified, 0}};
    // Sets the times of the link itself, not of what it points to.
    return ::utimensat(AT_FDCWD, path.c_str(), stamps, AT_SYMLINK_NOFOLLOW) == 0;
  }

  zip_t* archive_;
  std::string dest_;
  std::function<bool()> cancelled_;
  std::vector<char> buffer_;
  mode_t umask_;
  std::string last_parent_;
  std::set<std::string> links_;  // relative paths of the links this archive made
  std::vector<std::pair<std::string, mode_t>> folder_modes_;
};

// Opens the archive at fd through source; for a directory that is damaged after some intact
// records, through fallback: an archive of just those records.
ZipArchive OpenArchive(ZipArchiveSource& source, ZipArchiveSource* fallback) {
  for (ZipArchiveSource* candidate : {&source, fallback}) {
    if (candidate == nullptr) continue;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zip_source = candidate->Create(&error);
    zip_t* archive = zip_source ? zip_open_from_source(zip_source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (archive != nullptr) return ZipArchive(archive);
    // A successful open hands the source over to the archive; after a failed one it still belongs
    // to this function.
    zip_source_free(zip_source);
  }
  return ZipArchive();
}

}  // namespace

UnzipHelper::UnzipHelper() : cancel_(false) {}

bool UnzipHelper::UnzipAll(const wchar_t* zip_path, const wchar_t* dest_dir) {
  cancel_ = false;
  if (zip_path == nullptr || dest_dir == nullptr || *dest_dir == L'\0') return false;
  std::string zip = ToAnsi(zip_path);
  std::string dest = ToAnsi(dest_dir);
  struct stat zip_status;
  if (zip.empty() || dest.empty() || ::stat(zip.c_str(), &zip_status) != 0) return false;

  CreateFolders(dest);

  platform::UniqueFd fd(::open(zip.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &zip_status) != 0 || !S_ISREG(zip_status.st_mode) ||
      zip_status.st_size == 0) {
    return false;
  }
  ZipDirectoryScan scan = ScanZipDirectory(fd.get());
  ZipArchiveSource source(fd.get(), scan.archive_size, std::string());
  std::unique_ptr<ZipArchiveSource> fallback;
  if (!scan.intact_end_record.empty()) {
    fallback = std::make_unique<ZipArchiveSource>(fd.get(), scan.intact_length,
                                                  scan.intact_end_record);
  }
  ZipArchive archive = OpenArchive(source, fallback.get());
  if (!archive) return false;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return false;

  // Cancel ends the run before the next entry; the owner's standing request also abandons the
  // entry under way.
  Extraction extraction(archive.get(), dest,
                        [this] { return cancel_request_ != nullptr && *cancel_request_; });
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    if (Cancelled()) break;
    const ZipRecord* record = index < scan.records.size() ? &scan.records[index] : nullptr;
    extraction.Unpack(index, record);  // a failed entry is left out
  }
  return true;
}
