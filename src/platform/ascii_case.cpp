/*
 * Lowers and compares wide texts by the letters A to Z alone, whatever the locale, so accented
 * letters differing in case stay unequal.
 */
#include "platform/ascii_case.h"

namespace platform {
namespace {

wchar_t lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

}  // namespace

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const wchar_t x = lower(*a);
    const wchar_t y = lower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == L'\0') return 0;
  }
}

std::wstring ascii_lower(std::wstring text) {
  for (wchar_t& c : text) c = lower(c);
  return text;
}

}  // namespace platform
