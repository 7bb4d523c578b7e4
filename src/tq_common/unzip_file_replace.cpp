#include "tq_common/unzip_file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_mode.h"
#include "platform/install_temp_name.h"
#include "platform/process_snapshot.h"
#include "platform/unique_fd.h"

namespace tq_common::unzip {

namespace {

// A fresh hidden file beside the target, removed again unless it was renamed into place.
class FreshFile {
 public:
  explicit FreshFile(const std::string& target) {
    path_ = platform::install_temp_pattern(target);
    fd_.reset(::mkostemp(&path_[0], O_CLOEXEC));
    if (!fd_) path_.clear();
  }
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;
  ~FreshFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

  // Closes the file (a late write error shows there) and renames it over target.
  bool RenameOver(const std::string& target) {
    if (::close(fd_.release()) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  platform::UniqueFd fd_;
};

// Whether one of the processes this user may look at runs the file.
bool RunsAsProgram(const struct stat& file) {
  std::vector<platform::ProcessEntry> processes;
  if (!platform::take_process_snapshot(&processes)) return false;
  for (const platform::ProcessEntry& process : processes) {
    const std::string exe = platform::proc_root() + "/" + std::to_string(process.pid) + "/exe";
    struct stat status;
    if (::stat(exe.c_str(), &status) == 0 && status.st_dev == file.st_dev &&
        status.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

// A folder cannot be replaced by a file, nor a file in use by a running program (a write open
// gives ETXTBSY). The file's own write bits do not matter, as the rename needs only the folder;
// where they forbid the probe, the running processes are asked instead.
bool TargetMayBeReplaced(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  if (S_ISDIR(status.st_mode)) return false;
  if (!S_ISREG(status.st_mode)) return true;
  platform::UniqueFd probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (probe.valid()) return true;
  return errno == EACCES && !RunsAsProgram(status);
}

bool FitsFreeSpace(int fd, std::uint64_t size) {
  struct statvfs space;
  if (::fstatvfs(fd, &space) != 0) return false;
  return size <= static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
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

// Copies exactly size bytes of the entry; the reader reports damaged data and a CRC mismatch
// as a failed read at the latest when the end of the data is reached. A cancel ends the copy
// before the next block.
bool CopyEntry(zip_file_t* entry, std::uint64_t size, int fd, std::vector<char>& buffer,
               std::string* head, const std::function<bool()>& cancelled) {
  std::uint64_t total = 0;
  for (;;) {
    if (cancelled()) return false;
    zip_int64_t read = zip_fread(entry, buffer.data(), buffer.size());
    if (read < 0) return false;
    if (read == 0) return total == size;
    total += static_cast<std::uint64_t>(read);
    if (total > size) return false;
    if (head->size() < 4) {
      head->append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(read), 4 - head->size()));
    }
    if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(read))) return false;
  }
}

}  // namespace

mode_t FileMode(const FileModeRule& rule, const std::string& head) {
  mode_t mode = rule.has_unix_mode
                    ? rule.unix_mode
                    : platform::new_file_mode(platform::is_executable_content(head), rule.umask_bits);
  if (rule.read_only) mode &= ~static_cast<mode_t>(0222);
  return mode;
}

bool ReplaceFileWithEntry(zip_file_t* entry, std::uint64_t size, const std::string& path,
                          const FileModeRule& mode, const FileTimes& times,
                          std::vector<char>& buffer, const std::function<bool()>& cancelled) {
  if (!TargetMayBeReplaced(path)) return false;
  FreshFile fresh(path);
  if (!fresh.valid() || !FitsFreeSpace(fresh.fd(), size)) return false;
  std::string head;
  if (!CopyEntry(entry, size, fresh.fd(), buffer, &head, cancelled)) return false;
  const struct timespec stamps[2] = {{times.accessed, 0}, {times.modified, 0}};
  if (::fchmod(fresh.fd(), FileMode(mode, head)) != 0 || ::futimens(fresh.fd(), stamps) != 0) {
    return false;
  }
  return fresh.RenameOver(path);
}

}  // namespace tq_common::unzip
