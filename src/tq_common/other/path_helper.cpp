#include "tq_common/other/path_helper.h"

#include <stdlib.h>

#include "tq_common/other/text_helper.h"

namespace tq_common {
namespace other_helper {
namespace {

// Index of the last "\", or of the last "/" when there is no "\" at all (list names).
template <typename String>
typename String::size_type last_separator(const String& path) {
  using Char = typename String::value_type;
  const auto backslash = path.rfind(static_cast<Char>('\\'));
  return backslash != String::npos ? backslash : path.rfind(static_cast<Char>('/'));
}

// Index of the last "/" (file-system paths).
template <typename String>
typename String::size_type last_slash(const String& path) {
  using Char = typename String::value_type;
  return path.rfind(static_cast<Char>('/'));
}

template <typename String>
String dir_before(const String& path, typename String::size_type separator) {
  return separator == String::npos ? String() : path.substr(0, separator + 1);
}

template <typename String>
String name_after(const String& path, typename String::size_type separator) {
  return separator == String::npos ? String() : path.substr(separator + 1);
}

std::wstring stem_of(const std::wstring& name) { return name.substr(0, name.find(L'.')); }

// The size test keeps a lone "/" and protects back() on empty text: "/data//" becomes "/data", "/"
// stays.
std::wstring strip_trailing_slashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

}  // namespace

std::wstring get_local_appdata_dir() {
  const char* data_home = getenv("XDG_DATA_HOME");
  // The base-directory rules ignore a relative value.
  if (data_home != nullptr && data_home[0] == '/') {
    return strip_trailing_slashes(ansi_to_wide(data_home));
  }
  const char* home = getenv("HOME");
  // An empty HOME counts as unset; otherwise the result would be "/.local/share" in the root.
  if (home == nullptr || home[0] == '\0') return std::wstring();
  return strip_trailing_slashes(ansi_to_wide(home)) + L"/.local/share";
}

std::wstring remove_file_spec(const std::wstring& path) {
  const std::size_t separator = path.rfind(L'/');
  if (separator == std::wstring::npos) return std::wstring();
  // For "/dir/app.exe" the separator is at 4 and substr(0, 4) gives "/dir"; at 0 that would give
  // "", so the root is returned explicitly.
  return separator == 0 ? std::wstring(L"/") : path.substr(0, separator);
}

std::wstring get_module_dir(HMODULE module) {
  return remove_file_spec(platform::module_file_name(module));
}

std::wstring get_exe_dir() { return get_module_dir(nullptr); }

std::wstring get_exe_name() { return get_path_name(platform::module_file_name(nullptr)); }

std::string get_exe_name_ansi() { return get_path_name_ansi(platform::module_file_path(nullptr)); }

std::wstring get_file_dir(const std::wstring& path) {
  return dir_before(path, last_separator(path));
}

std::wstring get_file_name(const std::wstring& path) {
  return name_after(path, last_separator(path));
}

std::string get_file_name_ansi(const std::string& path) {
  return name_after(path, last_separator(path));
}

std::wstring get_file_name_no_ext(const std::wstring& path) { return stem_of(get_file_name(path)); }

std::wstring get_path_dir(const std::wstring& path) { return dir_before(path, last_slash(path)); }

std::wstring get_path_name(const std::wstring& path) { return name_after(path, last_slash(path)); }

std::string get_path_name_ansi(const std::string& path) {
  return name_after(path, last_slash(path));
}

std::wstring get_path_name_no_ext(const std::wstring& path) { return stem_of(get_path_name(path)); }

}  // namespace other_helper
}  // namespace tq_common
