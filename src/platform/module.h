// Module handles: a null handle is the running executable.
#pragma once

#include <string>

using HMODULE = const void*;

namespace platform {

// Full path of the module's file (readlink of /proc/self/exe for the executable); empty on failure.
std::wstring module_file_name(HMODULE module);

}  // namespace platform
