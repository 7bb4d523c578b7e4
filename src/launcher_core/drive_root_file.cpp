#include "launcher_core/drive_root_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "launcher_core/list_name.h"
#include "platform/ascii_case.h"
#include "platform/unique_fd.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/text_helper.h"

namespace launcher_core {
namespace {

using platform::UniqueFd;

// The steps of the name in the ANSI form of paths; empty steps (doubled separators) are dropped.
std::vector<std::string> steps_of(const std::wstring& name) {
  std::vector<std::string> steps;
  std::wstring step;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != L'\\' && name[i] != L'/') {
      step += name[i];
      continue;
    }
    if (!step.empty()) steps.push_back(tq_common::other_helper::wstring_to_ansi(step));
    step.clear();
  }
  return steps;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The MD5 of the open file, read through its descriptor's own link (the file itself, whatever
// happens to its name meanwhile).
std::wstring md5_of_open_file(int fd) {
  const std::wstring path = L"/proc/self/fd/" + std::to_wstring(fd);
  return tq_common::other_helper::get_file_md5(path.c_str());
}

}  // namespace

bool remove_listed_copy(const std::string& root, const std::wstring& name, const std::wstring& md5) {
  if (name_leaves_folder(name)) return false;
  const std::vector<std::string> steps = steps_of(name);
  if (steps.empty()) return false;

  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (std::size_t i = 0; folder && i + 1 < steps.size(); ++i) {
    folder = UniqueFd(::openat(folder.get(), steps[i].c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!folder) return false;

  // Only a regular file is opened (never a device or a pipe), and only the file that was looked at.
  const char* last = steps.back().c_str();
  struct stat named {};
  if (::fstatat(folder.get(), last, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) {
    return false;
  }
  UniqueFd file(::openat(folder.get(), last, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!file || ::fstat(file.get(), &opened) != 0 || !same_file(named, opened)) return false;

  const std::wstring digest = md5_of_open_file(file.get());
  if (digest.empty() || !platform::equals_ignoring_case(digest, md5)) return false;

  // The name still names the file whose content was read.
  struct stat still {};
  if (::fstatat(folder.get(), last, &still, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(still, opened)) {
    return false;
  }
  return ::unlinkat(folder.get(), last, 0) == 0;
}

}  // namespace launcher_core
