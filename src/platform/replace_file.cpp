#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/install_temp_name.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop continues from what was accepted.
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// The fresh file made from the mkostemp pattern temp, for path.
PreparedFile prepare_from_pattern(std::string temp, const std::string& path, mode_t mode,
                                  const std::function<bool(int)>& fill) {
  UniqueFd fd(::mkostemp(&temp[0], O_CLOEXEC));
  if (!fd.valid()) return PreparedFile();
  PreparedFile prepared(std::move(temp), path);
  bool ok = ::fchmod(fd.get(), mode & 07777) == 0 && fill(fd.get()) && ::fdatasync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  if (!ok) prepared.Discard();
  return prepared;
}

}  // namespace

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : temp_(std::move(other.temp_)), path_(std::move(other.path_)) {
  // A moved-from string has unspecified content; left non-empty, it would make the other object's
  // destructor unlink the file this one now owns.
  other.temp_.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    temp_ = std::move(other.temp_);
    path_ = std::move(other.path_);
    other.temp_.clear();
  }
  return *this;
}

bool PreparedFile::Commit() {
  if (temp_.empty()) {
    errno = EINVAL;
    return false;
  }
  if (std::rename(temp_.c_str(), path_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

void PreparedFile::Discard() {
  if (temp_.empty()) return;
  int error = errno;
  ::unlink(temp_.c_str());
  temp_.clear();
  errno = error;
}

PreparedFile prepare_file_with(const std::string& path, mode_t mode,
                               const std::function<bool(int)>& fill) {
  return prepare_from_pattern(install_temp_pattern(path), path, mode, fill);
}

bool replace_file_with(const std::string& path, mode_t mode, const std::function<bool(int)>& fill) {
  PreparedFile prepared = prepare_from_pattern(write_temp_pattern(path), path, mode, fill);
  return prepared.ready() && prepared.Commit();
}

bool replace_file(const std::string& path, const std::string& bytes, mode_t mode) {
  return replace_file_with(path, mode, [&bytes](int fd) { return write_all(fd, bytes); });
}

}  // namespace platform
