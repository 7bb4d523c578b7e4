// Module handles: a null handle is the running executable; any other handle is an address inside
// a loaded module (its file is found with dladdr).
#pragma once

#include <string>

using HMODULE = const void*;

namespace platform {

// File-system path of the module's file as the kernel spells it (readlink of /proc/self/exe for
// the executable, without the " (deleted)" mark of a removed file); empty on failure. No length
// limit.
std::string module_file_path(HMODULE module);

// The same path as a wide string, decoded from the ANSI code page (platform/code_page.h).
std::wstring module_file_name(HMODULE module);

}  // namespace platform
