// A module file at the root of the installation's drive, removed only when it is the listed file.
#pragma once

#include <string>

namespace launcher_core {

// Deletes root + name when that is a regular file reached from root without a symbolic link in
// any step (each "\" or "/" of name separates two steps) and its content has the MD5 md5 (hex
// digits, letter case ignored). Anything else at that path, and a name that would leave root, is
// left alone. True when the file was deleted.
bool remove_listed_copy(const std::string& root, const std::wstring& name, const std::wstring& md5);

}  // namespace launcher_core
