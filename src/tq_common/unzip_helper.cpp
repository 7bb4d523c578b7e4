#include "tq_common/unzip_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unzip.h>

#include "platform/code_page.h"
#include "platform/unique_fd.h"

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kMaxLinkTarget = 4096;
constexpr uLong kMadeByUnix = 3;
constexpr uLong kDosReadOnly = 0x01;
constexpr uLong kDosDirectory = 0x10;
constexpr uLong kFlagEncrypted = 0x0001;
constexpr uLong kFlagUtf8 = 0x0800;
constexpr unsigned kExtraTimestamp = 0x5455;  // "UT"
constexpr uLong kMethodStored = 0;
constexpr uLong kMethodDeflated = 8;
constexpr std::size_t kEndRecordSize = 22;

std::uint32_t ReadLe(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// ---- RAII --------------------------------------------------------------------------------

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

// The archive as the reader sees it: a close-on-exec descriptor read with pread through one
// large buffer. The reader seeks before every read of entry data; here a seek only moves the
// position, so reading stays sequential and costs one system call per buffer.
class ArchiveStream {
 public:
  static constexpr std::size_t kReadAhead = 256 * 1024;

  explicit ArchiveStream(int fd) : fd_(fd), buffer_(kReadAhead) {}

  bool failed() const { return failed_; }

  std::size_t Read(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      if (position_ >= buffer_start_ && position_ < buffer_start_ + buffer_length_) {
        std::size_t offset = static_cast<std::size_t>(position_ - buffer_start_);
        std::size_t take = std::min(size - done, buffer_length_ - offset);
        std::memcpy(out + done, buffer_.data() + offset, take);
        done += take;
        position_ += take;
      } else if (!Fill()) {
        break;
      }
    }
    return done;
  }

  bool Seek(std::int64_t offset, int origin) {
    std::int64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
      base = static_cast<std::int64_t>(position_);
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
      struct stat status;
      if (::fstat(fd_.get(), &status) != 0) return false;
      base = status.st_size;
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
      return false;
    }
    if (base + offset < 0) return false;
    position_ = static_cast<std::uint64_t>(base + offset);
    return true;
  }

  std::uint64_t Tell() const { return position_; }

 private:
  bool Fill() {
    for (;;) {
      ssize_t read = ::pread(fd_.get(), buffer_.data(), buffer_.size(),
                             static_cast<off_t>(position_));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) failed_ = true;
      if (read <= 0) return false;
      buffer_start_ = position_;
      buffer_length_ = static_cast<std::size_t>(read);
      return true;
    }
  }

  platform::UniqueFd fd_;
  std::vector<char> buffer_;
  std::uint64_t position_ = 0;
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_length_ = 0;
  bool failed_ = false;
};

voidpf ZCALLBACK OpenStream(voidpf /*opaque*/, const void* filename, int mode) {
  if (filename == nullptr ||
      (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
    return nullptr;
  }
  int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<ArchiveStream>(fd).release();  // the reader owns it until CloseStream
}

uLong ZCALLBACK ReadStream(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(
      static_cast<ArchiveStream*>(stream)->Read(static_cast<char*>(buffer), size));
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellStream(voidpf /*opaque*/, voidpf stream) {
  return static_cast<ArchiveStream*>(stream)->Tell();
}

long ZCALLBACK SeekStream(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  // Offsets from the end arrive as unsigned two's complement of a negative distance.
  return static_cast<ArchiveStream*>(stream)->Seek(static_cast<std::int64_t>(offset), origin) ? 0
                                                                                               : -1;
}

int ZCALLBACK CloseStream(voidpf /*opaque*/, voidpf stream) {
  std::unique_ptr<ArchiveStream> owned(static_cast<ArchiveStream*>(stream));
  return 0;
}

int ZCALLBACK StreamError(voidpf /*opaque*/, voidpf stream) {
  return static_cast<ArchiveStream*>(stream)->failed() ? 1 : 0;
}

Archive OpenArchive(const std::string& path) {
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = OpenStream;
  functions.zread_file = ReadStream;
  functions.zwrite_file = WriteStream;
  functions.ztell64_file = TellStream;
  functions.zseek64_file = SeekStream;
  functions.zclose_file = CloseStream;
  functions.zerror_file = StreamError;
  return Archive(unzOpen2_64(path.c_str(), &functions));
}

// The reader cannot open an archive whose end record is its only content (it takes a record at
// offset 0 for none), so an archive without entries is recognised here.
bool IsEmptyArchive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(kEndRecordSize + 0xFFFF + 1, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() < kEndRecordSize || bytes.compare(0, 4, "PK\x05\x06") != 0) return false;
  auto field = [&](std::size_t at) {
    return ReadLe(reinterpret_cast<const unsigned char*>(&bytes[at]), 2);
  };
  return field(8) == 0 && field(10) == 0 && kEndRecordSize + field(20) == bytes.size();
}

// ---- Names -------------------------------------------------------------------------------

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// Removes drives, leading separators and parent steps until none is left.
std::wstring SafeEntryName(std::wstring name) {
  static const wchar_t* const kParentSteps[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
    } else if (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) {
      name.erase(0, 1);
    } else if (StartsWith(name, L"..\\") || StartsWith(name, L"../")) {
      name.erase(0, 3);
    } else {
      std::size_t cut = std::wstring::npos;
      for (const wchar_t* step : kParentSteps) cut = std::min(cut, name.find(step));
      if (cut == std::wstring::npos) return name;
      name.erase(0, cut + 4);
    }
  }
}

// The safe name as a relative path below the destination: "\" becomes "/", empty and "."
// steps go. False when a ".." step is left (a bare "..", or "x/.." at the end): such a name
// would reach the destination's parent.
bool RelativePath(const std::wstring& safe_name, std::wstring* relative) {
  relative->clear();
  std::size_t begin = 0;
  while (begin <= safe_name.size()) {
    std::size_t end = safe_name.find_first_of(L"\\/", begin);
    if (end == std::wstring::npos) end = safe_name.size();
    std::wstring step = safe_name.substr(begin, end - begin);
    if (step == L"..") return false;
    if (!step.empty() && step != L".") {
      if (!relative->empty()) relative->push_back(L'/');
      relative->append(step);
    }
    begin = end + 1;
  }
  return true;
}

std::string ToAnsi(const std::wstring& text) {
  return platform::wide_to_multi_byte(platform::CP_ACP, text.data(), text.size());
}

// ---- Entry -------------------------------------------------------------------------------

enum class EntryKind { kFile, kFolder, kLink };

struct Entry {
  std::string path;  // destination + "/" + relative path, in the ANSI code page
  EntryKind kind = EntryKind::kFile;
  bool encrypted = false;
  bool supported_method = true;  // stored or deflated: the reader passes others through raw
  bool has_unix_mode = false;
  mode_t unix_mode = 0;  // permission bits only
  bool read_only = false;
  std::time_t mtime = 0;
};

// Walks the extra field for the "UT" block: its flags byte and the times that follow it.
bool FindTimestampBlock(const std::vector<unsigned char>& extra, unsigned* flags,
                        std::vector<std::time_t>* times) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    unsigned id = ReadLe(&extra[at], 2);
    std::size_t size = ReadLe(&extra[at + 2], 2);
    std::size_t data = at + 4;
    if (data + size > extra.size()) return false;
    if (id == kExtraTimestamp && size >= 1) {
      *flags = extra[data];
      times->clear();
      for (std::size_t t = data + 1; t + 4 <= data + size; t += 4) {
        times->push_back(static_cast<std::int32_t>(ReadLe(&extra[t], 4)));
      }
      return true;
    }
    at = data + size;
  }
  return false;
}

// The entry's modification time: "UT" when it carries one, else the DOS time as local time.
std::time_t ModificationTime(const unz_file_info64& info, const std::vector<unsigned char>& extra) {
  unsigned flags = 0;
  std::vector<std::time_t> times;
  if (FindTimestampBlock(extra, &flags, &times) && (flags & 1) != 0 && !times.empty()) {
    return times[0];
  }
  std::tm local = {};
  local.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
  local.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
  local.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
  local.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
  local.tm_min = static_cast<int>(info.tmu_date.tm_min);
  local.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
  local.tm_isdst = -1;
  return std::mktime(&local);
}

bool ReadCurrentEntry(unzFile archive, const std::string& dest, Entry* entry) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  std::vector<char> raw_name(info.size_filename + 1, '\0');
  std::vector<unsigned char> extra(info.size_file_extra);
  if (unzGetCurrentFileInfo64(archive, &info, raw_name.data(), raw_name.size(), extra.data(),
                              extra.size(), nullptr, 0) != UNZ_OK) {
    return false;
  }
  std::size_t name_length = strnlen(raw_name.data(), info.size_filename);
  platform::CodePage code_page =
      (info.flag & kFlagUtf8) != 0 ? platform::CP_UTF8 : platform::CP_ACP;
  std::wstring name = platform::multi_byte_to_wide(code_page, raw_name.data(), name_length);

  std::wstring relative;
  if (!RelativePath(SafeEntryName(name), &relative) || relative.empty()) return false;
  std::string relative_ansi = ToAnsi(relative);
  if (relative_ansi.empty()) return false;
  entry->path = dest + "/" + relative_ansi;

  mode_t stored_mode = static_cast<mode_t>(info.external_fa >> 16);
  entry->has_unix_mode = (info.version >> 8) == kMadeByUnix && stored_mode != 0;
  entry->unix_mode = stored_mode & 0777;
  entry->read_only = (info.external_fa & kDosReadOnly) != 0;
  entry->encrypted = (info.flag & kFlagEncrypted) != 0;
  entry->supported_method =
      info.compression_method == kMethodStored || info.compression_method == kMethodDeflated;
  entry->mtime = ModificationTime(info, extra);

  bool trailing_separator = !name.empty() && (name.back() == L'/' || name.back() == L'\\');
  if (entry->has_unix_mode && S_ISLNK(stored_mode)) {
    entry->kind = EntryKind::kLink;
  } else if (trailing_separator || (info.external_fa & kDosDirectory) != 0 ||
             (entry->has_unix_mode && S_ISDIR(stored_mode))) {
    entry->kind = EntryKind::kFolder;
  } else {
    entry->kind = EntryKind::kFile;
  }
  return true;
}

// ---- Unpacking ---------------------------------------------------------------------------

// The access time from the local header's "UT" block (it is not kept in the central directory).
std::time_t AccessTime(unzFile archive, std::time_t mtime) {
  int size = unzGetLocalExtrafield(archive, nullptr, 0);
  if (size <= 0) return mtime;
  std::vector<unsigned char> extra(static_cast<std::size_t>(size));
  if (unzGetLocalExtrafield(archive, extra.data(), static_cast<unsigned>(size)) != size) {
    return mtime;
  }
  unsigned flags = 0;
  std::vector<std::time_t> times;
  if (!FindTimestampBlock(extra, &flags, &times) || (flags & 2) == 0) return mtime;
  std::size_t index = (flags & 1) != 0 ? 1 : 0;
  return index < times.size() ? times[index] : mtime;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool HasExecutableMagic(const std::string& head) {
  return head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0;
}

mode_t FileMode(const Entry& entry, bool executable_magic, mode_t umask_bits) {
  mode_t mode = entry.has_unix_mode ? entry.unix_mode : (0666 & ~umask_bits);
  if (!entry.has_unix_mode && executable_magic) mode |= (mode & 0444) >> 2;
  if (entry.read_only) mode &= ~static_cast<mode_t>(0222);
  return mode;
}

bool SetFileTimes(int fd, std::time_t mtime, std::time_t atime) {
  const struct timespec times[2] = {{atime, 0}, {mtime, 0}};
  return ::futimens(fd, times) == 0;
}

bool SetLinkTimes(const std::string& path, std::time_t mtime, std::time_t atime) {
  const struct timespec times[2] = {{atime, 0}, {mtime, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Streams the open current entry into the file at entry.path, replacing it.
bool WriteFile(unzFile archive, const Entry& entry, std::vector<char>& buffer,
               mode_t umask_bits) {
  platform::UniqueFd file(
      ::open(entry.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return false;
  std::string head;
  bool ok = true;
  for (;;) {
    int read = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) {
      ok = false;
      break;
    }
    if (read == 0) break;
    if (head.size() < 4) head.append(buffer.data(), std::min<std::size_t>(read, 4 - head.size()));
    if (!WriteAll(file.get(), buffer.data(), static_cast<std::size_t>(read))) {
      ok = false;
      break;
    }
  }
  ::fchmod(file.get(), FileMode(entry, HasExecutableMagic(head), umask_bits));
  if (ok) ok = SetFileTimes(file.get(), entry.mtime, AccessTime(archive, entry.mtime));
  return ::close(file.release()) == 0 && ok;  // a late write error shows at close
}

// A link target stays below the destination when it is relative and never steps up; links made
// by earlier entries obey the same rule, so following them never leaves the destination either.
bool IsContainedLinkTarget(const std::string& target) {
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
  std::size_t begin = 0;
  while (begin <= target.size()) {
    std::size_t end = target.find('/', begin);
    if (end == std::string::npos) end = target.size();
    if (target.compare(begin, end - begin, "..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

bool WriteLink(unzFile archive, const Entry& entry, std::vector<char>& buffer) {
  std::string target;
  for (;;) {
    int read = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) return false;
    if (read == 0) break;
    target.append(buffer.data(), static_cast<std::size_t>(read));
    if (target.size() > kMaxLinkTarget) return false;
  }
  if (!IsContainedLinkTarget(target)) return false;
  struct stat existing;
  if (::lstat(entry.path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode) || ::unlink(entry.path.c_str()) != 0) return false;
  }
  if (::symlink(target.c_str(), entry.path.c_str()) != 0) return false;
  return SetLinkTimes(entry.path, entry.mtime, AccessTime(archive, entry.mtime));
}

bool CreateFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error;
}

mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

class Extraction {
 public:
  Extraction(unzFile archive, std::string dest)
      : archive_(archive), dest_(std::move(dest)), buffer_(kBufferSize), umask_(CurrentUmask()) {}

  // Folder modes go on last, deepest first, so that a read-only folder still takes its files.
  ~Extraction() {
    for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it) {
      ::chmod(it->first.c_str(), it->second);
    }
  }

  bool UnpackCurrent() {
    Entry entry;
    if (!ReadCurrentEntry(archive_, dest_, &entry)) return false;
    if (entry.kind == EntryKind::kFolder) {
      if (!CreateFolders(entry.path)) return false;
      if (entry.has_unix_mode) folder_modes_.emplace_back(entry.path, entry.unix_mode);
      return true;
    }
    if (entry.encrypted || !entry.supported_method) return false;  // no password is ever given
    std::string parent = std::filesystem::path(entry.path).parent_path().string();
    if (parent != last_parent_) {
      if (!CreateFolders(parent)) return false;
      last_parent_ = parent;
    }
    if (unzOpenCurrentFile(archive_) != UNZ_OK) return false;
    bool written = entry.kind == EntryKind::kLink ? WriteLink(archive_, entry, buffer_)
                                                  : WriteFile(archive_, entry, buffer_, umask_);
    // Reports a CRC mismatch once the whole entry was read.
    bool closed = unzCloseCurrentFile(archive_) == UNZ_OK;
    return written && closed;
  }

 private:
  unzFile archive_;
  std::string dest_;
  std::vector<char> buffer_;
  mode_t umask_;
  std::string last_parent_;
  std::vector<std::pair<std::string, mode_t>> folder_modes_;
};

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

  Archive archive = OpenArchive(zip);
  if (!archive) return IsEmptyArchive(zip);
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) return false;

  Extraction extraction(archive.get(), dest);
  for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
    if (cancel_) break;
    int moved = index == 0 ? unzGoToFirstFile(archive.get()) : unzGoToNextFile(archive.get());
    // The reader walks the directory in order: past a damaged record no entry can be reached.
    // A directory whose first record cannot be reached is an archive that cannot be opened.
    if (moved != UNZ_OK) return index > 0;
    extraction.UnpackCurrent();  // a failed entry is left out
  }
  return true;
}
