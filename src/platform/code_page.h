// Code-page conversions (the stand-in for MultiByteToWideChar / WideCharToMultiByte) over iconv.
// The ANSI code page is the codeset of LC_CTYPE, UTF-8 when that codeset is plain ASCII.
// A character the target lacks becomes "?", a malformed input sequence becomes U+FFFD (wide and
// UTF-8 targets) or "?" (other targets); the exact conversions refuse both instead. Nothing throws.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum CodePage : unsigned {
  CP_ACP = 0,
  CP_GBK = 936,  // the ANSI code page of Simplified Chinese Windows
  CP_UTF8 = 65001,
};

// Takes LC_CTYPE (only that category) from the environment: setlocale(LC_CTYPE, ""). Call once at
// program start, before other threads run. Without it the C locale holds, so ANSI is UTF-8.
void init_ansi_code_page();

// iconv name of the code page: "UTF-8", "CP936", or for CP_ACP the LC_CTYPE codeset ("UTF-8" for
// plain ASCII).
std::string code_page_name(CodePage code_page);

// Converts length bytes (embedded NULs included). ok is false only when iconv is unusable.
std::wstring multi_byte_to_wide(CodePage code_page, const char* text, std::size_t length,
                                bool* ok = nullptr);
std::string wide_to_multi_byte(CodePage code_page, const wchar_t* text, std::size_t length,
                               bool* ok = nullptr);

// The same without any replacement: false, with out emptied, when some input has no exact
// counterpart (a malformed or incomplete sequence, a character the target lacks) or iconv is
// unusable. An empty input gives true and an empty out.
bool multi_byte_to_wide_exact(CodePage code_page, const char* text, std::size_t length,
                              std::wstring* out);
bool wide_to_multi_byte_exact(CodePage code_page, const wchar_t* text, std::size_t length,
                              std::string* out);

}  // namespace platform
