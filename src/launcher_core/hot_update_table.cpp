/*
 * Decides whether a file's digest is the one recorded for it in the ini file, reading the section
 * once into a map and answering from memory afterwards.
 */
#include "launcher_core/hot_update_table.h"

#include "platform/ascii_case.h"
#include "platform/profile_ini.h"

namespace launcher_core {
namespace {

// Key names are looked up trimmed, as the profile functions do.
std::wstring trim(const std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n\v\f";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::wstring::npos) return std::wstring();
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace

bool HotUpdateTable::Matches(const std::wstring& name, const std::wstring& local_md5) {
  if (!loaded_) {
    for (const auto& key :
         platform::ReadPrivateProfileSection(kHotUpdateSection, ini_path_.c_str())) {
      // emplace keeps the first of several keys that differ only in letter case. The value is cut
      // to 1023 characters, as many as IsHotUpdated's buffer holds beside its terminator.
      values_.emplace(platform::ascii_lower(key.first),
                      key.second.substr(0, kHotUpdateValueRoom - 1));
    }
    loaded_ = true;
  }
  const auto found = values_.find(platform::ascii_lower(trim(name)));
  // An empty value counts as no record, even when local_md5 is empty too.
  if (found == values_.end() || found->second.empty()) return false;
  return platform::equals_ignoring_case(found->second, local_md5);
}

}  // namespace launcher_core
