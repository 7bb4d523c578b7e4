#include "platform/process_info.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process_snapshot.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr char kDeletedSuffix[] = " (deleted)";
// 1 MiB, the upper bound on what read_argument_memory allocates and copies for one process.
constexpr unsigned long long kMaxArgumentBytes = 1u << 20;

std::string entry_path(const std::string& root, pid_t pid, const char* entry) {
  return root + "/" + std::to_string(pid) + "/" + entry;
}

// Reads until end of file instead of asking for the size first, since files under /proc commonly
// report a size of 0. On a read error, bytes may hold a partial content.
bool read_whole_file(const std::string& path, std::string* bytes) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  bytes->clear();
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd.get(), buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(got));
  }
  return true;
}

void strip_deleted(std::string* path) {
  // Without the array's terminating NUL: 10 characters.
  const size_t suffix = sizeof kDeletedSuffix - 1;
  if (path->size() > suffix && path->compare(path->size() - suffix, suffix, kDeletedSuffix) == 0) {
    path->resize(path->size() - suffix);
  }
}

// NUL-separated arguments; a final NUL ends the last one.
bool split_arguments(const std::string& bytes, std::vector<std::string>* args) {
  // No bytes at all means no arguments; args is then left as it was.
  if (bytes.empty()) return false;
  args->clear();
  size_t begin = 0;
  while (begin < bytes.size()) {
    size_t end = bytes.find('\0', begin);
    // Data without a final NUL, such as a truncated copy, still yields its last piece.
    if (end == std::string::npos) end = bytes.size();
    args->emplace_back(bytes, begin, end - begin);
    // Skips the NUL. "a", NUL, NUL, "b", NUL gives "a", "" and "b": empty arguments are kept, and
    // the final NUL adds none.
    begin = end + 1;
  }
  return true;
}

}  // namespace

// The name is optional and is written before the later fields are checked, so it can be set even
// when the result is false.
bool read_process_stat(const std::string& root, pid_t pid, ProcessStat* stat, std::string* name) {
  std::string bytes;
  if (!read_whole_file(entry_path(root, pid, "stat"), &bytes)) return false;
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so cut at the last ')'.
  size_t open_paren = bytes.find('(');
  size_t close_paren = bytes.rfind(')');
  if (open_paren == std::string::npos || close_paren == std::string::npos ||
      close_paren < open_paren) {
    return false;
  }
  // For "12 (a) b) S 1" the name is "a) b" and the fields start at "S".
  if (name != nullptr) *name = bytes.substr(open_paren + 1, close_paren - open_paren - 1);

  std::istringstream fields(bytes.substr(close_paren + 1));
  std::vector<std::string> rest{std::istream_iterator<std::string>(fields),
                                std::istream_iterator<std::string>()};
  // rest[0] is field 3 (state), rest[1] field 4 (ppid), rest[23] field 26 (startcode), rest[45]
  // and rest[46] fields 48 and 49.
  if (rest.size() < 2 || rest[0].size() != 1) return false;
  stat->state = rest[0][0];
  stat->parent = static_cast<pid_t>(std::strtol(rest[1].c_str(), nullptr, 10));
  // Lines with fewer fields still succeed; the missing values keep what the caller's struct held,
  // 0 for a fresh one.
  if (rest.size() > 23) stat->start_code = std::strtoull(rest[23].c_str(), nullptr, 10);
  if (rest.size() > 46) {
    stat->arg_start = std::strtoull(rest[45].c_str(), nullptr, 10);
    stat->arg_end = std::strtoull(rest[46].c_str(), nullptr, 10);
  }
  return true;
}

bool read_process_user(const std::string& root, pid_t pid, uid_t* user) {
  std::string bytes;
  if (!read_whole_file(entry_path(root, pid, "status"), &bytes)) return false;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream fields(line.substr(4));
    unsigned long long real = 0, effective = 0;
    if (!(fields >> real >> effective)) return false;
    *user = static_cast<uid_t>(effective);
    return true;
  }
  return false;
}

bool read_parent_id(pid_t pid, pid_t* parent) {
  ProcessStat stat;
  if (!read_process_stat(proc_root(), pid, &stat, nullptr)) return false;
  *parent = stat.parent;
  return true;
}

bool read_exe_path(pid_t pid, std::string* path) {
  std::string link = entry_path(proc_root(), pid, "exe");
  std::string target(4096, '\0');
  ssize_t length = readlink(link.c_str(), target.data(), target.size());
  // A result that fills the buffer may be cut off, so it counts as a failure instead of returning
  // a wrong path.
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
  target.resize(static_cast<size_t>(length));
  strip_deleted(&target);
  *path = std::move(target);
  return true;
}

// Walks the maps line by line for the range that contains the program's start code, remembering
// the first mapped file as a fallback.
bool read_main_module_path(pid_t pid, std::string* path) {
  std::string maps;
  if (!read_whole_file(entry_path(proc_root(), pid, "maps"), &maps)) return false;
  ProcessStat stat;
  // Without a start code the search below settles for the first mapped file.
  if (!read_process_stat(proc_root(), pid, &stat, nullptr)) stat.start_code = 0;
  std::istringstream lines(maps);
  std::string line;
  std::string first;
  while (std::getline(lines, line)) {
    // "begin-end perms offset dev inode path": the path starts at the first '/' after the inode.
    size_t slash = line.find('/');
    // Anonymous memory and entries such as "[heap]" have no slash and are skipped.
    if (slash == std::string::npos) continue;
    std::string file = line.substr(slash);
    strip_deleted(&file);
    if (stat.start_code == 0) {
      *path = std::move(file);
      return true;
    }
    char* end_of_begin = nullptr;
    const unsigned long long begin = std::strtoull(line.c_str(), &end_of_begin, 16);
    // Both bounds are hexadecimal without a prefix; the +1 steps over the "-" between them.
    const unsigned long long end = std::strtoull(end_of_begin + 1, nullptr, 16);
    // The end is exclusive: a range 1000-2000 holds 1fff but not 2000.
    if (begin <= stat.start_code && stat.start_code < end) {
      *path = std::move(file);
      return true;
    }
    // Used when no file mapping contains the start code.
    if (first.empty()) first = std::move(file);
  }
  if (first.empty()) return false;
  *path = std::move(first);
  return true;
}

bool read_cmdline(pid_t pid, std::vector<std::string>* args) {
  std::string bytes;
  if (!read_whole_file(entry_path(proc_root(), pid, "cmdline"), &bytes)) return false;
  return split_arguments(bytes, args);
}

bool read_argument_memory(pid_t pid, std::vector<std::string>* args) {
  ProcessStat stat;
  // Uses "/proc" itself and not proc_root(), because the addresses must belong to the live process
  // that process_vm_readv reads below.
  if (!read_process_stat("/proc", pid, &stat, nullptr)) return false;
  // Also rejects an empty or reversed area, which would make the unsigned subtraction below wrap
  // around.
  if (stat.arg_start == 0 || stat.arg_end <= stat.arg_start) return false;
  unsigned long long size = stat.arg_end - stat.arg_start;
  if (size > kMaxArgumentBytes) size = kMaxArgumentBytes;

  std::string bytes(static_cast<size_t>(size), '\0');
  iovec local{bytes.data(), bytes.size()};
  // An address in the other process; it is never dereferenced here, only handed to the kernel.
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(stat.arg_start)), bytes.size()};
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  if (got <= 0) return false;
  // Fewer bytes than asked for may arrive; dropping the unfilled tail keeps its zeros from being
  // split into empty arguments.
  bytes.resize(static_cast<size_t>(got));
  return split_arguments(bytes, args);
}

}  // namespace platform
