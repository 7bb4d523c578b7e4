/*
 * Converts a wide path to the ANSI code page and checks it with lstat, so a link itself counts,
 * whatever its target.
 */
#include "platform/path_exists.h"

#include <sys/stat.h>

#include <cwchar>
#include <string>

#include "platform/code_page.h"

namespace platform {

bool PathFileExistsW(const wchar_t* path) {
  if (path == nullptr) return false;
  const std::string narrow = wide_to_multi_byte(CP_ACP, path, std::wcslen(path));
  struct stat info;
  return ::lstat(narrow.c_str(), &info) == 0;
}

}  // namespace platform
