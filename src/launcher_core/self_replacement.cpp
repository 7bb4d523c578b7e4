// Self-replacement: the update copy of the launcher (update_exe_path), made from the running
// executable and started with the hand-over payload as its whole command line.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "launcher_core/launcher_core.h"
#include "platform/ascii_case.h"
#include "platform/copy_file.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/process/process_helper.h"

using tq_common::other_helper::wstring_to_ansi;

namespace {

const wchar_t kSourceFile[] = L"launcher_core";
const wchar_t kRenameLaunch[] = L"LauncherCoreWrapper::RenameLaunch";

// Makes update_exe_path a fresh copy of exe_path and starts it; false with errno set.
bool start_update_copy(LauncherCoreWrapper& core) {
  const std::string copy = wstring_to_ansi(core.update_exe_path);
  ::unlink(copy.c_str());
  if (!platform::copy_file(wstring_to_ansi(core.exe_path), copy)) return false;

  const std::wstring args = core.GetRenameLaunchArgs();
  std::vector<wchar_t> command_line(args.begin(), args.end());
  command_line.push_back(L'\0');
  PROCESS_INFORMATION info;
  return tq_common::process_helper::create_process(
      core.update_exe_path.c_str(), command_line.data(), nullptr, &info);
}

}  // namespace

bool LauncherCoreWrapper::NeedRenameLaunch() {
  const std::wstring running = tq_common::other_helper::get_exe_name();
  for (const UpdateEntry& entry : update_list) {
    if (platform::equals_ignoring_case(entry.name, running) ||
        platform::equals_ignoring_case(entry.name, L"product.zip")) {
      return true;
    }
  }
  return false;
}

bool LauncherCoreWrapper::RenameLaunch() {
  if (start_update_copy(*this)) return true;
  const int error = errno;
  if (g_logger != nullptr) {
    g_logger->LogW(LOG_LEVEL_FATAL, kSourceFile, kRenameLaunch, __LINE__, L"RenameLaunch FAILED[%d]",
                   error);
  }
  ::unlink(wstring_to_ansi(update_exe_path).c_str());
  errno = error;  // the caller reports the failure's code
  return false;
}

bool LauncherCoreWrapper::IsUpdateCopyRunning() {
  const std::wstring name = tq_common::other_helper::get_path_name(update_exe_path);
  std::vector<DWORD> ids;
  tq_common::process_helper::get_process_ids(name.c_str(), ids, 0);
  return ids.size() >= 2;
}

// The running copy's own file can be removed on Linux: no command interpreter is needed.
void LauncherCoreWrapper::DeleteUpdateCopy() {
  ::unlink(wstring_to_ansi(update_exe_path).c_str());
}
