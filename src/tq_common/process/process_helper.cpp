#include "tq_common/process/process_helper.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>

#include "platform/command_line.h"
#include "platform/pidfd.h"
#include "platform/process_info.h"
#include "platform/process_signal.h"
#include "platform/process_snapshot.h"
#include "platform/variant.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

namespace tq_common {
namespace process_helper {
namespace {

// Differs from 0, which get_parent_process_id returns after an exception. get_main_process_id
// takes a process with this parent as the root without looking for the parent among the ids.
constexpr DWORD kUnreadableParent = 0xFFFFFFFF;
constexpr size_t kPathBufferLength = 260;  // MAX_PATH

const wchar_t kSourceFile[] = L"" __FILE__;

using other_helper::ansi_to_wide;
using other_helper::wide_to_ansi;
using other_helper::wstring_to_ansi;

std::wstring join_arguments(const std::vector<std::string>& args) {
  std::wstring text;
  for (size_t i = 0; i < args.size(); ++i) {
    // A blank goes between arguments only, and nothing is quoted: {"a b", "c"} and {"a", "b", "c"}
    // both give "a b c", so the text cannot be split back reliably.
    if (i > 0) text.push_back(L' ');
    text += ansi_to_wide(args[i].c_str());
  }
  return text;
}

bool starts_with_ignoring_case(const std::wstring& text, const wchar_t* prefix) {
  size_t length = std::wcslen(prefix);
  if (text.size() < length) return false;
  // Folds only A to Z, so the comparison does not depend on the locale.
  auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; };
  for (size_t i = 0; i < length; ++i) {
    if (fold(text[i]) != fold(prefix[i])) return false;
  }
  return true;
}

// Copies text with its terminator into a buffer of 260 characters; false when it does not fit.
bool copy_to_path_buffer(const std::wstring& text, wchar_t* buffer) {
  // The terminator needs a place too: 259 characters fit, 260 are refused and the buffer stays
  // untouched.
  if (text.size() >= kPathBufferLength) return false;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = L'\0';
  return true;
}

// Can return false with *path already filled, when the path begins with a refused prefix, so
// callers must go by the result and not by the text.
bool read_module_path(DWORD process_id, std::wstring* path) {
  std::string module;
  if (!platform::read_main_module_path(static_cast<pid_t>(process_id), &module)) return false;
  *path = ansi_to_wide(module.c_str());
  return !starts_with_ignoring_case(*path, L"\\SystemRoot\\System32\\") &&
         !starts_with_ignoring_case(*path, L"\\\\??\\");
}

// Look-ups by name reach as far as a Windows session: processes of the caller's own user.
bool is_own_named(const platform::ProcessEntry& entry, const std::string& name) {
  return entry.user == geteuid() && entry.name_matches(name);
}

bool snapshot_lists(DWORD process_id) {
  std::vector<platform::ProcessEntry> entries;
  // A failed snapshot counts as "not listed", which create_process then reports as ESRCH.
  if (!platform::take_process_snapshot(&entries)) return false;
  return std::any_of(entries.begin(), entries.end(), [process_id](const platform::ProcessEntry& e) {
    return static_cast<DWORD>(e.pid) == process_id;
  });
}

}  // namespace

bool process_is_exist(const wchar_t* exe_name) {
  std::vector<platform::ProcessEntry> entries;
  if (!platform::take_process_snapshot(&entries)) {
    if (g_logger != nullptr) {
      g_logger->LogW(LOG_LEVEL_INFO, kSourceFile, L"tq_common::process_helper::process_is_exist",
                     __LINE__, L"process_is_exist error");
    }
    return false;
  }
  const std::string name = wide_to_ansi(exe_name);
  return std::any_of(entries.begin(), entries.end(),
                     [&name](const platform::ProcessEntry& e) { return is_own_named(e, name); });
}

bool get_process_ids(const wchar_t* exe_name, std::vector<DWORD>& process_ids, DWORD parent_id) {
  std::vector<platform::ProcessEntry> entries;
  if (!platform::take_process_snapshot(&entries)) return false;
  const std::string name = wide_to_ansi(exe_name);
  bool appended = false;
  for (const platform::ProcessEntry& entry : entries) {
    if (!is_own_named(entry, name)) continue;
    if (parent_id != 0 && static_cast<DWORD>(entry.parent) != parent_id) continue;
    process_ids.push_back(static_cast<DWORD>(entry.pid));
    appended = true;
  }
  return appended;
}

bool get_main_process_id(const wchar_t* exe_name, DWORD* process_id) {
  std::vector<DWORD> ids;
  // The result is not needed: with no match or no snapshot ids stays empty, the loop does not run
  // and *process_id keeps the caller's value. Callers should set it beforehand to recognise that
  // case.
  get_process_ids(exe_name, ids, 0);
  for (DWORD id : ids) {
    DWORD parent = get_parent_process_id(id);
    // With ids {41, 40, 42}, where 41 and 42 are children of 40 and 40 is a child of 7, id 41 is
    // passed over because 40 is in the list, and 40 is chosen because 7 is not.
    if (parent == kUnreadableParent || std::find(ids.begin(), ids.end(), parent) == ids.end()) {
      *process_id = id;
      break;
    }
  }
  return true;
}

DWORD get_parent_process_id(DWORD process_id) {
  try {
    pid_t parent = 0;
    if (!platform::read_parent_id(static_cast<pid_t>(process_id), &parent)) {
      return kUnreadableParent;
    }
    return static_cast<DWORD>(parent);
  } catch (...) {
    return 0;
  }
}

std::wstring get_process_command_line(DWORD process_id) {
  std::wstring command_line;
  if (!get_command_line_by_peb(process_id, &command_line)) {
    // The second reader starts from an empty string, so the result is empty when it fails as well.
    command_line.clear();
    get_command_line_by_wmi(process_id, &command_line);
  }
  return command_line;
}

bool get_command_line_by_peb(DWORD process_id, std::wstring* command_line) {
  try {
    std::vector<std::string> args;
    if (!platform::read_cmdline(static_cast<pid_t>(process_id), &args)) return false;
    *command_line = join_arguments(args);
    // An empty argument list counts as a failure here, which sends get_process_command_line on to
    // the other reader.
    return !command_line->empty();
  } catch (...) {
    return false;
  }
}

bool get_command_line_by_wmi(DWORD process_id, std::wstring* command_line) {
  try {
    std::vector<std::string> args;
    if (!platform::read_argument_memory(static_cast<pid_t>(process_id), &args)) return false;
    std::wstring text = join_arguments(args);
    // The variant only borrows the buffer of text, so text must live until the conversion is done
    // and nothing may free the string through the variant.
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = text.data();
    *command_line = other_helper::variant_to_wstring(value);
    return true;
  } catch (...) {
    return false;
  }
}

std::wstring get_process_image_path(DWORD process_id) {
  enable_debug_privilege(true);
  std::string image;
  bool found = platform::read_exe_path(static_cast<pid_t>(process_id), &image);
  enable_debug_privilege(false);
  if (found) return ansi_to_wide(image.c_str());  // already a plain path

  std::wstring module;
  if (read_module_path(process_id, &module)) return module;
  return std::wstring();
}

bool device_path_to_dos_path(const wchar_t* device_path, wchar_t* dos_path) {
  if (device_path == nullptr || dos_path == nullptr) return false;
  return copy_to_path_buffer(device_path, dos_path);
}

bool get_process_module_path(DWORD process_id, wchar_t* module_path) {
  std::wstring module;
  // module_path is written only after the path was read, passed the prefix test and proved short
  // enough.
  return read_module_path(process_id, &module) && copy_to_path_buffer(module, module_path);
}

bool enable_debug_privilege(bool /*enable*/) { return true; }

bool create_process(const wchar_t* application, wchar_t* command_line, const wchar_t* current_dir,
                    PROCESS_INFORMATION* info) {
  try {
    if (info == nullptr) {
      errno = EINVAL;
      return false;
    }
    *info = PROCESS_INFORMATION();

    platform::StartRequest request;
    if (command_line != nullptr) {
      for (const std::wstring& arg : platform::split_command_line(command_line)) {
        request.argv.push_back(wstring_to_ansi(arg));
      }
    }
    if (application != nullptr) {
      request.program = wide_to_ansi(application);
    } else if (!request.argv.empty()) {
      request.program = request.argv[0];
    }
    // Reached when application is empty, or when it is null and the command line is null or gives
    // no usable first token.
    if (request.program.empty()) {
      errno = ENOENT;
      return false;
    }
    if (current_dir != nullptr) request.folder = wide_to_ansi(current_dir);

    pid_t pid = 0;
    if (!platform::start_detached(request, &pid, &info->hProcess)) return false;
    info->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the main thread's id equals the process id.
    info->dwThreadId = static_cast<DWORD>(pid);

    // The process has been started by now, so on this failure *info still holds its id and handle.
    if (!snapshot_lists(info->dwProcessId)) {
      errno = ESRCH;
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool terminate_process(DWORD process_id) {
  if (process_id == 0) return true;
  try {
    platform::ProcessHandle process =
        platform::open_process_for_termination(static_cast<pid_t>(process_id));
    if (!process.valid()) return false;
    // The handle pins the process: when it is still there after its user was read, that user
    // was its own and not that of a process that took over the id.
    uid_t user = 0;
    if (!platform::read_process_user(platform::proc_root(), static_cast<pid_t>(process_id), &user) ||
        user != geteuid() || platform::pidfd_signal(process.fd(), 0) != 0) {
      errno = EPERM;
      return false;
    }
    const std::wstring image_path = get_process_image_path(process_id);
    if (g_logger != nullptr) {
      g_logger->LogW(LOG_LEVEL_DEBUG, kSourceFile, L"tq_common::process_helper::terminate_process",
                     __LINE__, L"terminate_process_by_id = %ls", image_path.c_str());
    }
    platform::kill_process(process);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace process_helper
}  // namespace tq_common
