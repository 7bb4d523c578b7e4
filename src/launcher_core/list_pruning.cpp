#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "launcher_core/drive_root_file.h"
#include "launcher_core/hot_update_table.h"
#include "launcher_core/launcher_core.h"
#include "launcher_core/list_name.h"
#include "launcher_core/md5_pool.h"
#include "platform/ascii_case.h"
#include "platform/install_temp_name.h"
#include "platform/mount_point.h"
#include "platform/path_exists.h"
#include "platform/profile_ini.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"

namespace {

constexpr int kTypeProduct = 0;
constexpr int kTypeModule = 1;

bool named(const UpdateEntry& entry, const wchar_t* name) {
  return platform::_wcsicmp(entry.name.c_str(), name) == 0;
}

// Removes the first entry with the name (letter case ignored); false when there is none.
bool remove_first_named(std::list<UpdateEntry>& list, const wchar_t* name) {
  const auto found =
      std::find_if(list.begin(), list.end(), [name](const UpdateEntry& e) { return named(e, name); });
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

// total + size, stopping at the largest number; a size below zero counts as none.
int64_t add_size(int64_t total, int64_t size) {
  if (size <= 0) return total;
  return total > std::numeric_limits<int64_t>::max() - size ? std::numeric_limits<int64_t>::max()
                                                            : total + size;
}

// Removes the single files (no package) of the type.
void remove_single_files(std::list<UpdateEntry>& list, int type) {
  list.remove_if([type](const UpdateEntry& e) { return e.type == type && !is_package(e); });
}

}  // namespace

void LauncherCoreWrapper::CleanDriveRoot() {
  if (product_type == "2") return;
  const std::string folder = tq_common::other_helper::wstring_to_ansi(exe_dir);
  const std::string root = platform::mount_point_of(folder);
  // The root "/" is never cleaned, nor the installation folder when it is a mount point itself.
  if (root.empty() || root == "/") return;
  const std::unique_ptr<char, decltype(&free)> real(realpath(folder.c_str(), nullptr), &free);
  if (!real || root == real.get()) return;

  // Only a copy of the module file itself is deleted; anything else there is the user's.
  for (const UpdateEntry& entry : update_list) {
    if (entry.type == kTypeModule) launcher_core::remove_listed_copy(root, entry.name, entry.md5);
  }
}

bool LauncherCoreWrapper::ScanThirdPartyFolder() {
  if (third_party_path.empty() || !platform::PathFileExistsW(third_party_path.c_str()) ||
      platform::equals_ignoring_case(third_party_path, exe_dir)) {
    return false;
  }
  std::vector<std::wstring> listed;
  const bool whole = tq_common::other_helper::get_dir_files(third_party_path.c_str(), listed, true,
                                                            nullptr, true);
  // Only a listing that finished tells an empty folder; one that broke off removes nothing.
  if (listed.empty()) {
    if (whole) tq_common::other_helper::delete_directory(third_party_path.c_str(), true);
    return false;
  }
  // An install's fresh files are no module files (and may belong to a run in progress).
  std::vector<std::wstring> files;
  for (const std::wstring& path : listed) {
    const std::filesystem::path file(tq_common::other_helper::wstring_to_ansi(path));
    if (!platform::is_install_temp_name(file.filename().string())) {
      files.push_back(path);
    }
  }
  const std::vector<std::wstring> digests = launcher_core::hash_files(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    UpdateEntry entry;
    entry.name = tq_common::other_helper::get_file_name(files[i]);
    entry.md5 = digests[i];
    third_party_files.push_back(entry);
  }
  return !third_party_files.empty();
}

void LauncherCoreWrapper::PruneThirdParty() {
  if (!HasThirdPartyPath()) return;
  const bool has_files = ScanThirdPartyFolder();
  // One module file present below exe_dir is enough to count the modules as installed.
  const bool found =
      std::any_of(update_list.begin(), update_list.end(), [this](const UpdateEntry& e) {
        return e.type == kTypeModule &&
               platform::PathFileExistsW(launcher_core::path_below(exe_dir, e.name).c_str());
      });
  const bool package_removed =
      (found || has_files) && remove_first_named(update_list, L"third_party.zip");
  // The single files stay only if the package was really taken out. When nothing is installed, or
  // the list holds no third_party.zip, they go and any package entries remain.
  if (!package_removed) remove_single_files(update_list, kTypeModule);
  if (has_files) {
    for (UpdateEntry& entry : update_list) {
      if (entry.type == kTypeModule) {
        // The files in use are in the third-party folder, so the remaining modules are compared
        // there instead of at their former target.
        entry.target_path = launcher_core::path_below(third_party_path, entry.name);
      }
    }
  }
}

void LauncherCoreWrapper::PruneProductZip() {
  if (!HasThirdPartyPath()) return;
  // Files that are there without an installed product.
  auto never_installed = [this](const UpdateEntry& e) {
    return named(e, L"getmacaddress.bat") || named(e, L"launcher.exe") ||
           (!launcher_exe_name.empty() && named(e, launcher_exe_name.c_str()));
  };
  // The files named above prove nothing about an installed product, so they are passed over here;
  // otherwise a launcher on its own would cost the list its product.zip.
  const bool found =
      std::any_of(update_list.begin(), update_list.end(), [&](const UpdateEntry& e) {
        return !never_installed(e) && e.type == kTypeProduct &&
               platform::PathFileExistsW(launcher_core::path_below(exe_dir, e.name).c_str());
      });
  const bool package_removed = found && remove_first_named(update_list, L"product.zip");
  if (!package_removed) remove_single_files(update_list, kTypeProduct);
}

int LauncherCoreWrapper::CompareDigests() {
  std::vector<std::wstring> targets;
  targets.reserve(update_list.size());
  for (const UpdateEntry& entry : update_list) targets.push_back(entry.target_path);
  const std::vector<std::wstring> digests = launcher_core::hash_files(targets);

  launcher_core::HotUpdateTable hot_update(config_ini_path);
  bool module_seen = false;
  int64_t total = total_bytes.load();
  std::size_t index = 0;
  for (auto it = update_list.begin(); it != update_list.end(); ++index) {
    const std::wstring& local = digests[index];
    if (it->type == kTypeModule) module_seen = true;
    const bool current =
        !local.empty() && (platform::equals_ignoring_case(local, it->md5) ||
                           hot_update.Matches(it->name, local));
    if (current) {
      it = update_list.erase(it);
    } else {
      total = add_size(total, it->size);
      ++it;
    }
  }
  total_bytes = total;
  platform::WritePrivateProfileStringW(L"General", L"CustomModulePath", module_seen ? L"1" : L"0",
                                       config_ini_path.c_str());
  // Every entry left must be downloaded, whatever its listed size.
  return update_list.empty() ? kUpdateNone : kUpdateNeeded;
}

bool LauncherCoreWrapper::IsHotUpdated(const wchar_t* name, const wchar_t* local_md5) {
  wchar_t value[launcher_core::kHotUpdateValueRoom] = {};
  platform::GetPrivateProfileStringW(launcher_core::kHotUpdateSection, name, L"", value,
                                     launcher_core::kHotUpdateValueRoom, config_ini_path.c_str());
  // An absent key reads as "", so it is refused before the comparison; otherwise it would match an
  // empty local_md5.
  if (value[0] == L'\0') return false;
  return local_md5 != nullptr && platform::_wcsicmp(value, local_md5) == 0;
}
