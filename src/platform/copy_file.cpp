#include "platform/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_mode.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

constexpr size_t kCopyChunk = 1 << 20;

bool starts_as_executable(int fd) {
  char head[4] = {};
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  return got > 0 && is_executable_content(std::string_view(head, static_cast<size_t>(got)));
}

// Plain reads and writes, for file systems where copy_file_range does not apply.
bool copy_by_reading(int from, int to, off_t offset) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t put = 0; put < got;) {
      ssize_t wrote = ::write(to, buffer.data() + put, static_cast<size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return false;
      put += wrote;
    }
    offset += got;
  }
}

// The whole of from into to: in the kernel where it can (no copy through user memory; a clone of
// the extents on file systems that share them), else through a buffer.
bool copy_content(int from, int to) {
  off_t offset = 0;
  for (;;) {
    ssize_t copied = ::copy_file_range(from, &offset, to, nullptr, kCopyChunk, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      return copy_by_reading(from, to, offset);
    }
    return false;
  }
}

}  // namespace

PreparedFile prepare_copy(const std::string& source, const std::string& target, mode_t umask) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) return PreparedFile();
  struct stat status;
  if (::fstat(from.get(), &status) != 0) return PreparedFile();
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return PreparedFile();
  }
  const mode_t mode = new_file_mode(starts_as_executable(from.get()), umask);
  return prepare_file_with(target, mode, [&from](int to) { return copy_content(from.get(), to); });
}

bool copy_file(const std::string& source, const std::string& target) {
  PreparedFile prepared = prepare_copy(source, target, process_umask());
  return prepared.ready() && prepared.Commit();
}

}  // namespace platform
