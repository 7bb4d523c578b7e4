// One file of the update list.
#pragma once

#include <cstdint>
#include <string>

struct UpdateEntry {
  int64_t size = 0;          // L: bytes; added to total_bytes when the file must be downloaded
  std::wstring name;         // N: path relative to the installation folder, as read (either separator)
  std::wstring target_path;  // where the file is installed: exe_dir + "/" + name, or the module folder
  std::wstring md5;          // M: hex digits, compared ignoring case
  std::string url;           // URL: bytes unchanged
  std::string url2;          // never filled from the list
  int type = 0;              // TP: 0 product file, 1 module file
};

// A package (unpacked, not copied) is a name holding ".zip" anywhere, with case: "DATA.ZIP" is a
// plain file.
inline bool is_package(const UpdateEntry& entry) {
  return entry.name.find(L".zip") != std::wstring::npos;
}
