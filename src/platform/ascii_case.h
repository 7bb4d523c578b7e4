// Comparison of wide texts that ignores the case of ASCII letters only, as _wcsicmp does for the
// names the launcher compares.
#pragma once

#include <string>

namespace platform {

// Negative, 0 or positive as a sorts before, equals or sorts after b, both lowered (ASCII).
int _wcsicmp(const wchar_t* a, const wchar_t* b);

inline bool equals_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// The text with ASCII letters lowered, every other character kept.
std::wstring ascii_lower(std::wstring text);

}  // namespace platform
