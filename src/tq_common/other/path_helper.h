// Path helpers: the program's own folders and cutting a path into folder, name and stem.
// The get_file_* helpers cut names as update lists write them: they look for the last "\" first
// and only then for the last "/". The get_path_* helpers cut file-system paths (anything built
// from a folder of this machine, such as the executable's or the installation's), where "/" is
// the only separator and "\" is a character of a name.
// No state; nothing throws; a failed query gives "".
#pragma once

#include <string>

#include "platform/module.h"

namespace tq_common {
namespace other_helper {

// $XDG_DATA_HOME, else $HOME/.local/share; no trailing separator. Not created.
std::wstring get_local_appdata_dir();
// Folder of the module's file without a trailing separator ("/" for a file in the root).
// A null module is the running executable.
std::wstring get_module_dir(HMODULE module);
std::wstring get_exe_dir();
// The folder part of a file-system path: the last "/" and what follows it dropped, except that
// the root keeps its "/" (/dir/app.exe -> /dir, /app.exe -> /); "" for a bare name.
std::wstring remove_file_spec(const std::wstring& path);
// File name of the running executable.
std::wstring get_exe_name();
std::string get_exe_name_ansi();

// The path up to and including its last separator; "" when it has none.
std::wstring get_file_dir(const std::wstring& path);
// The text after the last separator; "" (not the input) when it has none.
std::wstring get_file_name(const std::wstring& path);
std::string get_file_name_ansi(const std::string& path);
// get_file_name cut before its first ".".
std::wstring get_file_name_no_ext(const std::wstring& path);

// The same cuts of a file-system path, at its last "/" only.
std::wstring get_path_dir(const std::wstring& path);
std::wstring get_path_name(const std::wstring& path);
std::string get_path_name_ansi(const std::string& path);
std::wstring get_path_name_no_ext(const std::wstring& path);

}  // namespace other_helper
}  // namespace tq_common
