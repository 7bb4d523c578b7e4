// Replacing a file whole: no reader ever sees it half-written, and a crash leaves the old one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

namespace platform {

// A fresh file, whole and synced, in the folder of the file it is to replace; Commit puts it in
// place. Until then the file at path is untouched. One that is never committed removes its fresh
// file when destroyed.
class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(std::string temp, std::string path)
      : temp_(std::move(temp)), path_(std::move(path)) {}
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&& other) noexcept;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile() { Discard(); }

  // True while it holds a fresh file not yet in place.
  bool ready() const { return !temp_.empty(); }
  // Renames the fresh file over path. False with errno set, path unchanged and the fresh file
  // removed, when that fails (or nothing is held: EINVAL).
  bool Commit();
  // Removes the fresh file, keeping errno.
  void Discard();

 private:
  std::string temp_;
  std::string path_;
};

// The installer's half of a replace: the fresh file written, given its mode and synced, not yet
// renamed. Its name is the installer's form (platform/install_temp_name.h), so that one left by a
// process that died before the rename is known as a leftover of an install. Not ready, with errno
// set and nothing left behind, on any failure.
PreparedFile prepare_file_with(const std::string& path, mode_t mode,
                               const std::function<bool(int)>& fill);

// Writes the new content through fill into a fresh hidden file in the folder of path, named in the
// plain write's form (platform/install_temp_name.h: ".karvo-write-<name>.XXXXXX"), opened
// close-on-exec and given mode's permission bits; syncs it, then renames it over path. fill gets
// the fresh file's descriptor and returns false (errno set) when it could not write everything.
// False, with errno set, path unchanged and the fresh file removed, on any failure.
bool replace_file_with(const std::string& path, mode_t mode, const std::function<bool(int)>& fill);

// The same with the new content given as bytes.
bool replace_file(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace platform
