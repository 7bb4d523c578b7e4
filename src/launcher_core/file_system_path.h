// File-system paths formed from engine paths, whose names may come from outside with "\".
#pragma once

#include <string>

#include "tq_common/other/text_helper.h"

namespace launcher_core {

// The path with every "\" turned into "/".
inline std::wstring file_system_path(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

// The same in the ANSI form the file system takes.
inline std::string ansi_file_system_path(const std::wstring& path) {
  return tq_common::other_helper::wstring_to_ansi(file_system_path(path));
}

}  // namespace launcher_core
