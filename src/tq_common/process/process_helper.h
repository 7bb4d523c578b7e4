// Finding, reading, starting and ending processes by executable file name and id.
#pragma once

#include <string>
#include <vector>

#include "platform/process_start.h"

namespace tq_common {
namespace process_helper {

// Executable names are file names with extension, such as "karvogc.exe", compared ignoring ASCII
// case. Look-ups by name count only processes of the caller's effective user, as far as a user's
// session reaches. Process id 0 means "none".

// Some running process has that executable name. Writes an INFO record when no snapshot can be
// taken.
bool process_is_exist(const wchar_t* exe_name);

// Appends the ids of the running processes of that name (only the children of parent_id when it
// is not 0) in snapshot order; existing elements stay. True when anything was appended.
bool get_process_ids(const wchar_t* exe_name, std::vector<DWORD>& process_ids, DWORD parent_id);

// The root of a program that runs as several processes of one name: the first process, in
// snapshot order, whose parent is not of that name. *process_id is written only when one is
// found. Always true.
bool get_main_process_id(const wchar_t* exe_name, DWORD* process_id);

// The parent's id; 0xFFFFFFFF when it cannot be read; 0 after an exception.
DWORD get_parent_process_id(DWORD process_id);

// The arguments joined by blanks: from the process file system, else read from the process's
// memory; empty when neither can be read.
std::wstring get_process_command_line(DWORD process_id);
bool get_command_line_by_peb(DWORD process_id, std::wstring* command_line);
bool get_command_line_by_wmi(DWORD process_id, std::wstring* command_line);

// Full path of the process's executable; empty when it cannot be found.
std::wstring get_process_image_path(DWORD process_id);

// Image paths are plain paths here: copies the path into dos_path (room for 260 characters).
// False for a null argument or a path that does not fit.
bool device_path_to_dos_path(const wchar_t* device_path, wchar_t* dos_path);

// Path of the process's main module into module_path (room for 260 characters). False when it
// cannot be read, does not fit, or begins (ignoring case) with "\SystemRoot\System32\" or "\\??\".
bool get_process_module_path(DWORD process_id, wchar_t* module_path);

// There is no debug privilege to switch: succeeds and changes nothing.
bool enable_debug_privilege(bool enable);

// Starts application detached. With a command line, its tokens (Windows splitting rules) are the
// whole argv, so its first token is argv[0]; without one, argv[0] is the application path. A null
// application takes the program from the first token. current_dir null: the caller's folder.
// True when the process was started and shows in a process snapshot; *info then holds its id and
// pidfd (also when it had ended before the snapshot). False with errno set when it could not be
// started.
bool create_process(const wchar_t* application, wchar_t* command_line, const wchar_t* current_dir,
                    PROCESS_INFORMATION* info);

// Ends the process with SIGKILL through a pidfd. Id 0 is true at once. False, with no record,
// when it does not exist, may not be signalled or belongs to another (effective) user; otherwise
// one DEBUG record with its image path.
bool terminate_process(DWORD process_id);

}  // namespace process_helper
}  // namespace tq_common
