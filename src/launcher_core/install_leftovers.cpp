#include "launcher_core/install_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <set>
#include <utility>

#include "launcher_core/launcher_core.h"
#include "platform/install_temp_name.h"
#include "platform/unique_fd.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

using tq_common::other_helper::ansi_to_wide;
using tq_common::other_helper::wstring_to_ansi;

namespace launcher_core {

namespace {

const wchar_t kSourceFile[] = L"launcher_core";
const wchar_t kMethod[] = L"LauncherCoreWrapper::UpdateThread";
const wchar_t kClaimPrefix[] = L"karvo-install:";
constexpr int kMaxDepth = 64;  // folders deeper below a destination are not walked

struct Walk {
  bool recursive = false;
  dev_t device = 0;
  bool has_skip = false;
  struct stat skip {};
  int removed = 0;

  bool enters(const struct stat& folder) const {
    return recursive && folder.st_dev == device &&
           !(has_skip && folder.st_dev == skip.st_dev && folder.st_ino == skip.st_ino);
  }
};

// Removes the leftovers in the open folder, then walks its subfolders as walk allows.
void clean_folder(platform::UniqueFd folder, Walk& walk, int depth) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder.get()), &::closedir);
  if (!listing) return;
  folder.release();
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      if (platform::is_install_temp_name(name) && ::unlinkat(fd, name.c_str(), 0) == 0) {
        ++walk.removed;
      }
    } else if (S_ISDIR(status.st_mode) && depth < kMaxDepth && walk.enters(status)) {
      platform::UniqueFd below(
          ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (below.valid()) clean_folder(std::move(below), walk, depth + 1);
    }
  }
}

// The folder as the claims and the clean-up compare it: normal form, no trailing "/".
std::string folder_key(const std::wstring& folder) {
  std::string key = std::filesystem::path(wstring_to_ansi(folder)).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// Where the run installs: the folders of the plain files' targets, and the destinations of the
// packages.
struct Folders {
  std::set<std::string> flat;
  std::set<std::string> deep;
};

Folders installed_folders(const LauncherCoreWrapper& core) {
  Folders folders;
  for (const UpdateEntry& entry : core.update_list) {
    if (!is_package(entry)) {
      const std::filesystem::path target(wstring_to_ansi(entry.target_path));
      if (target.has_parent_path()) folders.flat.insert(target.parent_path().string());
    } else {
      const std::wstring& dest = entry.type == 1 ? core.third_party_path : core.exe_dir;
      if (!dest.empty()) folders.deep.insert(folder_key(dest));
    }
  }
  return folders;
}

void log_info(int line, const wchar_t* format, ...) {
  if (g_logger == nullptr) return;
  va_list args;
  va_start(args, format);
  g_logger->WriteW(LOG_LEVEL_INFO, kSourceFile, kMethod, line, format, args);
  va_end(args);
}

// The run's claims on its folders; sole is set when no other live process claims any of them.
InstallClaim claim_folders(const LauncherCoreWrapper& core, bool* sole) {
  std::set<std::string> roots{folder_key(core.exe_dir)};
  if (!core.third_party_path.empty()) roots.insert(folder_key(core.third_party_path));
  std::vector<std::unique_ptr<platform::NamedObject>> held;
  *sole = true;
  for (const std::string& root : roots) {
    held.push_back(platform::NamedObject::Create(kClaimPrefix + ansi_to_wide(root.c_str())));
    // Without a claim of its own nothing tells this run's leftovers from another's fresh files.
    *sole = *sole && held.back() && !held.back()->already_exists();
  }
  return InstallClaim(std::move(held));
}

}  // namespace

int remove_install_leftovers(const std::string& folder, bool recursive, const std::string& skip) {
  platform::UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  if (!top.valid() || ::fstat(top.get(), &status) != 0) return 0;
  Walk walk;
  walk.recursive = recursive;
  walk.device = status.st_dev;
  walk.has_skip = !skip.empty() && ::stat(skip.c_str(), &walk.skip) == 0;
  clean_folder(std::move(top), walk, 0);
  return walk.removed;
}

InstallClaim clean_install_leftovers(const LauncherCoreWrapper& core) {
  InstallClaim claim;
  try {
    bool sole = false;
    claim = claim_folders(core, &sole);
    if (!sole) {
      log_info(__LINE__, L"install leftovers kept: another run installs there");
      return claim;
    }
    const Folders folders = installed_folders(core);
    const std::string downloads = folder_key(core.update_dir);
    int removed = 0;
    for (const std::string& folder : folders.deep) {
      removed += remove_install_leftovers(folder, true, downloads);
    }
    for (const std::string& folder : folders.flat) {
      removed += remove_install_leftovers(folder, false);
    }
    if (removed > 0) log_info(__LINE__, L"install leftovers removed: %d", removed);
  } catch (...) {
    // Out of memory: the run goes on without its clean-up.
  }
  return claim;
}

}  // namespace launcher_core
