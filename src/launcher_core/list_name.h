// Names of the update list: relative paths that may use "\" or "/" as separator.
#pragma once

#include <string>

namespace launcher_core {

// True when the name would leave the folder it is relative to: it begins with a separator, it
// begins with a drive ("C:"), or one of its steps (between "\" or "/") is "..".
bool name_leaves_folder(const std::wstring& name);

// The name as a path below folder: folder + "/" + name with every "\" turned into "/".
std::wstring path_below(const std::wstring& folder, const std::wstring& name);

}  // namespace launcher_core
