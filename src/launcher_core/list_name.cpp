/*
 * Judges names by their text alone, without asking the file system, and joins them to a folder;
 * path_below does no check of its own.
 */
#include "launcher_core/list_name.h"

namespace launcher_core {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

bool name_leaves_folder(const std::wstring& name) {
  if (name.empty()) return false;
  if (is_separator(name[0])) return true;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == L':') return true;
  std::size_t step = 0;
  // i runs one past the last character so that the final step is compared too: "a\.." is caught at
  // i = 4. Whole steps are compared, so "a..b" passes.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    if (name.compare(step, i - step, L"..") == 0) return true;
    step = i + 1;
  }
  return false;
}

std::wstring path_below(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder + L"/" + name;
  // Starting behind folder leaves any "\" in folder itself alone.
  for (std::size_t i = folder.size(); i < path.size(); ++i) {
    if (path[i] == L'\\') path[i] = L'/';
  }
  return path;
}

}  // namespace launcher_core
