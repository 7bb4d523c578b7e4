/*
 * Follows a chain of symbolic links one step at a time: lstat looks at the current path, read_link
 * fetches its text, and that text becomes the next path. A missing file ends the chain as a
 * result, not as a failure. Errno comes from the failing call or is set here.
 */
#include "platform/link_target.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;

std::optional<std::string> read_link(const std::string& path, const struct stat& info) {
  // One byte more than the reported size, because a completely filled buffer may mean a cut-off
  // target; a link reporting size 0 starts with 256.
  std::vector<char> buffer(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 256);
  for (;;) {
    ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (static_cast<size_t>(got) < buffer.size()) return std::string(buffer.data(), got);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<std::string> resolve_link_target(const std::string& path) {
  std::string current = path;
  // Runs 41 times, so after 40 links the last pass can still accept a path that is no link.
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) return current;
    std::optional<std::string> target = read_link(current, info);
    if (!target) return std::nullopt;
    if (target->empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    if ((*target)[0] == '/') {
      current = *target;
    } else {
      // Link "/a/b" with target "c" gives "/a/c"; without a slash the target stands alone.
      size_t slash = current.rfind('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) +
                *target;
    }
  }
  errno = ELOOP;
  return std::nullopt;
}

}  // namespace platform
