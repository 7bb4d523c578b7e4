// Text helpers: conversions between the ANSI code page, UTF-8 and wide text, printf-style
// formatting into a new string, ASCII case copies, cutting text between two marks, a backward
// character search and the text of a VARIANT. No state; nothing throws; failures give "".
//
// The ANSI code page is the codeset of LC_CTYPE (UTF-8 when that is plain ASCII); a wide string
// is UTF-32. A character the target lacks becomes "?", malformed UTF-8 becomes U+FFFD.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/variant.h"

namespace tq_common {
namespace other_helper {

// Takes LC_CTYPE (only that category) from the environment. Call once at program start, before
// any other thread runs; without it the C locale holds and the ANSI code page is UTF-8.
void init_text_locale();

// ANSI to wide, to the first NUL.
std::wstring ansi_to_wide(const char* text);
// Wide to ANSI, to the first NUL. Sized by the conversion itself, so a code page with longer
// characters (UTF-8: three bytes for most Chinese ones) converts whole.
std::string wide_to_ansi(const wchar_t* text);
std::string wstring_to_ansi(const std::wstring& text);
// Whole string (embedded NULs kept).
std::string ansi_to_utf8(const std::string& text);
// To the first NUL.
std::string wide_to_utf8(const std::wstring& text);
// Through the ANSI code page: characters it lacks come out as "?".
std::string wide_to_utf8_via_ansi(const std::wstring& text);
// Whole string (embedded NULs kept).
std::wstring utf8_to_wide(const std::string& text);
// VT_BSTR through the ANSI code page; "" for VT_EMPTY, VT_NULL, a null text or any other kind.
std::wstring variant_to_wstring(const VARIANT& value);

// printf formatting into a new string; "" when the format cannot be formatted.
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string string_vformat(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));
// Wide twin (glibc rules: a wide string argument takes "%ls").
std::wstring wstring_format(const wchar_t* format, ...);
std::wstring wstring_vformat(const wchar_t* format, va_list args);

// Copies with ASCII letters changed only; every other byte unchanged.
std::string string_to_lower(const char* text);
std::string string_to_upper(const char* text);

// The text after the first begin_mark up to the first end_mark after it (the whole rest when
// end_mark is null); "" when a mark is missing.
std::wstring get_string_between(const std::wstring& text, const wchar_t* begin_mark,
                                const wchar_t* end_mark);

// The count-th ch from the end among the first length characters (-1: up to the terminator);
// null when there is none.
const wchar_t* find_last_char(const wchar_t* text, wchar_t ch, int count, int length);
wchar_t* find_last_char(wchar_t* text, wchar_t ch, int count, int length);

}  // namespace other_helper
}  // namespace tq_common
