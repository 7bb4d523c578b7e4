#include "tq_common/unzip_entry_name.h"

#include <algorithm>
#include <cwchar>

#include "platform/code_page.h"

namespace tq_common::unzip {

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool Decodes(platform::CodePage code_page, const std::string& stored, std::wstring* name) {
  return platform::multi_byte_to_wide_exact(code_page, stored.data(), stored.size(), name);
}

}  // namespace

bool DecodeEntryName(const std::string& stored, bool utf8_flag, std::wstring* name) {
  if (utf8_flag) return Decodes(platform::CP_UTF8, stored, name);
  std::wstring as_utf8;
  if (Decodes(platform::CP_UTF8, stored, &as_utf8) && Decodes(platform::CP_ACP, stored, name)) {
    return true;
  }
  return Decodes(platform::CP_GBK, stored, name);
}

std::wstring SafeEntryName(std::wstring name) {
  static const wchar_t* const kParentSteps[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
  // One cut can expose another prefix, so the tests start over: "C:\..\a" becomes "\..\a", "..\a"
  // and then "a".
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
    } else if (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) {
      name.erase(0, 1);
    } else if (StartsWith(name, L"..\\") || StartsWith(name, L"../")) {
      name.erase(0, 3);
    } else {
      std::size_t cut = std::wstring::npos;
      // npos is the largest value, so the minimum is the earliest step found.
      for (const wchar_t* step : kParentSteps) cut = std::min(cut, name.find(step));
      if (cut == std::wstring::npos) return name;
      name.erase(0, cut + 4);
    }
  }
}

bool RelativePath(const std::wstring& safe_name, std::wstring* relative) {
  relative->clear();
  std::size_t begin = 0;
  // "<=" also visits the empty step after a trailing separator; begin then passes the size and
  // ends the loop.
  while (begin <= safe_name.size()) {
    std::size_t end = safe_name.find_first_of(L"\\/", begin);
    if (end == std::wstring::npos) end = safe_name.size();
    std::wstring step = safe_name.substr(begin, end - begin);
    if (step == L"..") return false;
    if (!step.empty() && step != L".") {
      if (!relative->empty()) relative->push_back(L'/');
      relative->append(step);
    }
    begin = end + 1;
  }
  return true;
}

}  // namespace tq_common::unzip
