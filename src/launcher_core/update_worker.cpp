// The update worker: downloads every listed file into update_dir, checks each against its MD5,
// and only when all of them are there puts them in place, copying plain files and unpacking zip
// packages; then records the installation in the engine's ini file.
#include <boost/make_shared.hpp>
#include <boost/thread.hpp>

#include <cstdarg>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include "launcher_core/install_leftovers.h"
#include "launcher_core/launcher_core.h"
#include "launcher_core/list_name.h"
#include "launcher_core/ordered_installer.h"
#include "launcher_core/update_failure.h"
#include "platform/ascii_case.h"
#include "platform/path_exists.h"
#include "platform/profile_ini.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/unzip_helper.h"

using tq_common::other_helper::ansi_to_wide;
using tq_common::other_helper::get_file_md5;
using tq_common::other_helper::get_path_dir;
using tq_common::other_helper::wstring_to_ansi;

namespace {

const wchar_t kSourceFile[] = L"launcher_core";
const wchar_t kMethod[] = L"LauncherCoreWrapper::UpdateThread";
const wchar_t kStartMethod[] = L"LauncherCoreWrapper::StartUpdate";

void LogIn(const wchar_t* method, int level, int line, const wchar_t* format, va_list args) {
  if (g_logger == nullptr) return;
  g_logger->WriteW(level, kSourceFile, method, line, format, args);
}

void Log(int level, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogIn(kMethod, level, line, format, args);
  va_end(args);
}

void LogStart(int level, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogIn(kStartMethod, level, line, format, args);
  va_end(args);
}

// A stop request ends the run where it stands: no event, no failure report, no ini value.
bool stopped(const LauncherCoreWrapper& core) {
  if (!core.StopRequested()) return false;
  Log(LOG_LEVEL_INFO, __LINE__, L"update stopped");
  return true;
}

// Where a list name is downloaded to: below update_dir, "\" in the name turned into "/".
std::wstring download_path(const LauncherCoreWrapper& core, const std::wstring& name) {
  std::wstring folder = core.update_dir;
  if (!folder.empty() && folder.back() == L'/') folder.pop_back();
  return launcher_core::path_below(folder, name);
}

std::set<std::wstring> download_paths(const LauncherCoreWrapper& core) {
  std::set<std::wstring> paths;
  for (const UpdateEntry& entry : core.update_list) paths.insert(download_path(core, entry.name));
  return paths;
}

// The partial file of the download at path: path + ".part", with ".part" added again while that
// is where an entry of the list is downloaded to (a listed "x.part" beside a listed "x"), so that
// no download ever removes or continues another entry's file.
std::wstring partial_path(const std::wstring& path, const std::set<std::wstring>& downloads) {
  std::wstring partial = path + L".part";
  while (downloads.count(partial) != 0) partial += L".part";
  return partial;
}

// Removes a file when something is there (DeleteFileW: a folder stays).
void delete_if_present(const std::wstring& path) {
  if (platform::PathFileExistsW(path.c_str())) ::unlink(wstring_to_ansi(path).c_str());
}

// True when the folder of path is there (or path names none).
bool folder_present(const std::wstring& path) {
  const std::wstring folder = get_path_dir(path);
  return folder.empty() || platform::PathFileExistsW(folder.c_str());
}

// Creates the folder of path with its missing parents; throws when that fails.
void create_folder_of(const std::wstring& path) {
  if (folder_present(path)) return;
  std::filesystem::create_directories(wstring_to_ansi(get_path_dir(path)));
}

void fail(LauncherCoreWrapper& core, int code) {
  core.ReportFailure(kEventFailed, code, "");
  core.OnUpdateEvent(kEventFailed, 0, 0, 0);
}

// Pass 1 for one entry: true when the file stands in update_dir with its listed MD5.
// downloads: the download paths of the whole list.
bool download(LauncherCoreWrapper& core, const UpdateEntry& entry,
              const std::set<std::wstring>& downloads) {
  const std::wstring path = download_path(core, entry.name);
  const std::wstring earlier = get_file_md5(path.c_str());
  if (!earlier.empty() && platform::equals_ignoring_case(earlier, entry.md5)) {
    core.done_bytes += entry.size;  // received by an earlier run
    return true;
  }

  const std::wstring partial = partial_path(path, downloads);
  delete_if_present(path);
  delete_if_present(partial);
  create_folder_of(path);

  Log(LOG_LEVEL_INFO, __LINE__, L"download file: %ls", path.c_str());
  int result = core.downloader.DownloadFileVia(entry.url.c_str(), path.c_str(), partial.c_str(),
                                               &core, &LauncherCoreWrapper::OnDownloadProgress);
  if (result != 0 && stopped(core)) return false;
  if (result != 0) {
    Log(LOG_LEVEL_INFO, __LINE__, L"download file failed: %d, %ls", result,
        ansi_to_wide(entry.url.c_str()).c_str());
    fail(core, result);
    return false;
  }
  const std::wstring received = get_file_md5(path.c_str());
  if (!platform::equals_ignoring_case(received, entry.md5)) {
    Log(LOG_LEVEL_INFO, __LINE__, L"download file md5 mismatch: %ls, listed %ls, received %ls",
        path.c_str(), entry.md5.c_str(), received.c_str());
    fail(core, launcher_core::kFailureDigestMismatch);
    return false;
  }
  Log(LOG_LEVEL_INFO, __LINE__, L"download file success");
  core.done_bytes += entry.size;
  return true;
}

bool copy_failed(LauncherCoreWrapper& core, int error) {
  Log(LOG_LEVEL_INFO, __LINE__, L"CopyFile file failed: %d", error);
  fail(core, error);
  return false;
}

// Pass 2 for a package: true when it is unpacked.
bool unpack(LauncherCoreWrapper& core, const UpdateEntry& entry) {
  const std::wstring& dest = entry.type == 1 ? core.third_party_path : core.exe_dir;
  if (core.UnzipFile(entry.name.c_str(), dest.c_str())) return true;
  Log(LOG_LEVEL_INFO, __LINE__, L"UnzipFile failed: %ls", download_path(core, entry.name).c_str());
  fail(core, launcher_core::kFailureUnzip);
  return false;
}

// Pass 2: every entry in place, in list order; true when all are. Plain files go through the
// installer, which prepares their copies ahead and renames them in order. An entry whose outcome
// could depend on the ones before it (a package, a folder still to be made, a source or target at
// or below a queued target) first waits until every queued copy is in place.
bool install_all(LauncherCoreWrapper& core) {
  launcher_core::OrderedInstaller installer;
  try {
    for (const UpdateEntry& entry : core.update_list) {
      if (stopped(core)) {
        installer.Finish();  // the copies queued before the stop are whole: they go in place
        return false;
      }
      const std::wstring& target = entry.target_path;
      const bool plain = !is_package(entry);
      const std::string source = plain ? wstring_to_ansi(download_path(core, entry.name)) : "";
      const std::string target_path = wstring_to_ansi(target);
      const bool in_turn = !plain || !folder_present(target) || installer.Touches(source) ||
                           installer.Touches(target_path);
      if (in_turn && !installer.Finish()) return copy_failed(core, installer.error());
      create_folder_of(target);
      if (plain) {
        if (!installer.Add(source, target_path)) return copy_failed(core, installer.error());
      } else if (!unpack(core, entry)) {
        return false;
      }
    }
  } catch (...) {
    // The entries before the one that broke off are in place, as if each had been installed in
    // its turn; a copy among them that fails is the failure of the run.
    if (!installer.Finish()) return copy_failed(core, installer.error());
    throw;
  }
  return installer.Finish() || copy_failed(core, installer.error());
}

std::wstring describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::thread_interrupted&) {
    return L"interrupted";
  } catch (const std::exception& e) {
    return ansi_to_wide(e.what());
  } catch (...) {
    return L"unknown exception";
  }
}

}  // namespace

bool LauncherCoreWrapper::StartUpdate() {
  Reset();
  if (InitUpdateList(xml_url.c_str()) != kUpdateNeeded) return false;
  OnUpdateEvent(kEventProgress, 0, 0, 0);
  try {
    update_thread = boost::make_shared<boost::thread>(&LauncherCoreWrapper::UpdateThread, this);
  } catch (const boost::thread_resource_error& error) {
    // The start was announced: the failure is the run's outcome, shown as a failed update.
    const int code = error.code().value();
    LogStart(LOG_LEVEL_ERROR, __LINE__, L"worker thread not started: %d, %ls", code,
             ansi_to_wide(error.what()).c_str());
    ReportFailure(kEventFailed, code, "");
    OnUpdateEvent(kEventFailed, 0, 0, 0);
  }
  return true;
}

void LauncherCoreWrapper::UpdateThread() {
  try {
    const launcher_core::InstallClaim claim = launcher_core::clean_install_leftovers(*this);
    const std::set<std::wstring> downloads = download_paths(*this);
    bool downloaded = true;
    for (const UpdateEntry& entry : update_list) {
      if (stopped(*this) || !download(*this, entry, downloads)) {
        downloaded = false;
        break;
      }
    }
    if (!downloaded || last_event == kEventFailed || StopRequested()) return;

    if (!install_all(*this) || stopped(*this)) return;

    // The values are on disk before the completion is announced: its handler may end the process.
    if (!third_party_path.empty()) {
      platform::WritePrivateProfileStringW(L"Install", L"flag", L"1", config_ini_path.c_str());
    }
    WriteGrayState(is_gray_update == 1 ? 1 : 0);
    OnUpdateEvent(kEventFinished, 0, 0, 0);
  } catch (...) {
    try {
      Log(LOG_LEVEL_ERROR, __LINE__, L"UpdateThread error[%ls]",
          describe(std::current_exception()).c_str());
      if (!StopRequested()) fail(*this, launcher_core::kFailureWorkerError);
    } catch (...) {
      // Nothing more can be reported.
    }
  }
}

void LauncherCoreWrapper::OnDownloadProgress(void* user_data, int64_t total_bytes,
                                             int64_t done_bytes, int64_t bytes_per_second) {
  if (user_data == nullptr) return;
  LauncherCoreWrapper* core = static_cast<LauncherCoreWrapper*>(user_data);
  core->OnUpdateEvent(kEventProgress, total_bytes, done_bytes, bytes_per_second);
}

bool LauncherCoreWrapper::UnzipFile(const wchar_t* zip_name, const wchar_t* dest_dir) {
  UnzipHelper helper;
  helper.CancelWhen(&stop_requested);
  return helper.UnzipAll(download_path(*this, zip_name).c_str(), dest_dir);
}

void LauncherCoreWrapper::WriteGrayState(int value) {
  const std::wstring text = std::to_wstring(value);
  platform::WritePrivateProfileStringW(L"AutoUpdate", L"GrayState", text.c_str(),
                                       config_ini_path.c_str());
  platform::WritePrivateProfileStringW(L"AutoUpdate", L"GrayUpdate", text.c_str(),
                                       config_ini_path.c_str());
}
