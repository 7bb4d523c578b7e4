// Every key of one section of a private-profile ini file in a single read, with the rules of
// platform/profile_ini.h (so a caller that needs many keys of a section reads the file once).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// The keys of the first [section] (name compared ignoring ASCII case, blanks trimmed) in file
// order, each with its value as GetPrivateProfileStringW gives it (trimmed, matching quotes
// removed). Empty when the file or the section is missing.
std::vector<std::pair<std::wstring, std::wstring>> ReadPrivateProfileSection(
    const wchar_t* section, const wchar_t* file);

}  // namespace platform
