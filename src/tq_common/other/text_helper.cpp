/*
 * Converts, formats and cuts text for the rest of the program. Conversions between two byte
 * encodings go through wide text as the middle step, with the platform layer doing the mapping.
 * The variadic formatters just open an argument list and pass it to their va_list twins, which
 * size the result. Conversion, formatting and mark cutting catch exceptions and answer with an
 * empty string, so a caller cannot tell a failure from a truly empty result.
 */
#include "tq_common/other/text_helper.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/code_page.h"

namespace tq_common {
namespace other_helper {
namespace {

using platform::CP_ACP;
using platform::CP_UTF8;

// The text up to its first NUL.
std::string up_to_nul(std::string text) {
  // Makes size() agree with what C functions see: "ab\0cd" with five characters becomes "ab".
  // Without a NUL inside, the length stays the same.
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::wstring up_to_nul(std::wstring text) {
  text.resize(std::wcslen(text.c_str()));
  return text;
}

// Wide formatting cannot be counted beforehand: grow the buffer until the text fits.
constexpr std::size_t kWideFormatLimit = std::size_t{1} << 24;

}  // namespace

void init_text_locale() { platform::init_ansi_code_page(); }

std::wstring ansi_to_wide(const char* text) {
  if (text == nullptr || *text == '\0') return std::wstring();
  try {
    // strlen fixes the input length, so the terminator is not converted along with the text.
    return up_to_nul(platform::multi_byte_to_wide(CP_ACP, text, std::strlen(text)));
  } catch (...) {
    return std::wstring();
  }
}

std::string wide_to_ansi(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return std::string();
  try {
    return up_to_nul(platform::wide_to_multi_byte(CP_ACP, text, std::wcslen(text)));
  } catch (...) {
    return std::string();
  }
}

// Passing c_str() means that text after an embedded NUL is dropped.
std::string wstring_to_ansi(const std::wstring& text) { return wide_to_ansi(text.c_str()); }

std::string ansi_to_utf8(const std::string& text) {
  if (text.empty()) return std::string();
  try {
    // Uses size() and not strlen, which is what carries embedded NULs through both steps.
    const std::wstring wide = platform::multi_byte_to_wide(CP_ACP, text.data(), text.size());
    if (wide.empty()) return std::string();
    return platform::wide_to_multi_byte(CP_UTF8, wide.data(), wide.size());
  } catch (...) {
    return std::string();
  }
}

std::string wide_to_utf8(const std::wstring& text) {
  // Measured up to the first NUL and not by size(), so later text is not converted at all.
  const std::size_t length = std::wcslen(text.c_str());
  if (length == 0) return std::string();
  try {
    return up_to_nul(platform::wide_to_multi_byte(CP_UTF8, text.c_str(), length));
  } catch (...) {
    return std::string();
  }
}

std::string wide_to_utf8_via_ansi(const std::wstring& text) {
  return ansi_to_utf8(wide_to_ansi(text.c_str()));
}

std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  try {
    return platform::multi_byte_to_wide(CP_UTF8, text.data(), text.size());
  } catch (...) {
    return std::wstring();
  }
}

std::wstring variant_to_wstring(const VARIANT& value) {
  // bstrVal shares its storage with the other value kinds, so vt has to be checked before the
  // pointer is read.
  if (value.vt != VT_BSTR || value.bstrVal == nullptr) return std::wstring();
  const std::string ansi = wide_to_ansi(value.bstrVal);
  return ansi_to_wide(ansi.c_str());
}

std::string string_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // string_vformat catches its exceptions, so va_end below is reached even when memory runs out.
  std::string text = string_vformat(format, args);
  va_end(args);
  return text;
}

std::string string_vformat(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  try {
    // Formatting takes two passes, one to count and one to write. A va_list cannot be reused after
    // vsnprintf has walked it, so each pass gets its own copy and args stays untouched for the
    // caller.
    va_list counting;
    va_copy(counting, args);
    const int count = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (count < 0) return std::string();
    // One extra byte for the terminator that vsnprintf writes; it is cut off again below. "%d-%s"
    // with 3 and "ab" counts 4, allocates 5 and ends as "3-ab" of size 4.
    std::string text(static_cast<std::size_t>(count) + 1, '\0');
    va_list formatting;
    va_copy(formatting, args);
    const int written = std::vsnprintf(&text[0], text.size(), format, formatting);
    va_end(formatting);
    // The counts can differ if a string argument changed between the passes; the text is then
    // discarded.
    if (written != count) return std::string();
    text.resize(static_cast<std::size_t>(count));
    return text;
  } catch (...) {
    return std::string();
  }
}

std::wstring wstring_format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = wstring_vformat(format, args);
  va_end(args);
  return text;
}

std::wstring wstring_vformat(const wchar_t* format, va_list args) {
  if (format == nullptr) return std::wstring();
  try {
    std::vector<wchar_t> buffer(256);
    for (;;) {
      va_list pass;
      va_copy(pass, args);
      // A return of -1 covers several failures and errno tells them apart, so it is cleared before
      // the call and saved before anything else can overwrite it.
      errno = 0;
      const int written = std::vswprintf(buffer.data(), buffer.size(), format, pass);
      const int error = errno;
      va_end(pass);
      if (written >= 0) return std::wstring(buffer.data(), static_cast<std::size_t>(written));
      // -1 without an encoding error means the buffer was too small.
      if (error == EILSEQ || error == EINVAL || buffer.size() >= kWideFormatLimit) {
        return std::wstring();
      }
      // Fourfold growth from 256 reaches 16777216, exactly kWideFormatLimit, after eight rounds;
      // if that size fails too, the loop gives up. The old content is not needed, because the next
      // pass formats from the start.
      buffer.assign(buffer.size() * 4, L'\0');
    }
  } catch (...) {
    return std::wstring();
  }
}

std::string string_to_lower(const char* text) {
  std::string copy = text != nullptr ? text : "";
  for (char& c : copy) {
    // Compares plain ranges and not the locale, so the bytes of multi-byte UTF-8 characters, all
    // above 0x7F, stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return copy;
}

std::string string_to_upper(const char* text) {
  std::string copy = text != nullptr ? text : "";
  for (char& c : copy) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return copy;
}

std::wstring get_string_between(const std::wstring& text, const wchar_t* begin_mark,
                                const wchar_t* end_mark) {
  if (begin_mark == nullptr) return std::wstring();
  try {
    const std::size_t begin = text.find(begin_mark);
    if (begin == std::wstring::npos) return std::wstring();
    // The end mark is searched in the rest alone, so one before the begin mark does not count:
    // "]x[y]" with "[" and "]" gives "y". An empty begin mark matches at 0 and keeps the whole
    // text; an empty end mark matches at once and gives "".
    const std::wstring rest = text.substr(begin + std::wcslen(begin_mark));
    if (end_mark == nullptr) return rest;
    const std::size_t end = rest.find(end_mark);
    if (end == std::wstring::npos) return std::wstring();
    return rest.substr(0, end);
  } catch (...) {
    return std::wstring();
  }
}

const wchar_t* find_last_char(const wchar_t* text, wchar_t ch, int count, int length) {
  if (text == nullptr || length == 0) return nullptr;
  // Negative lengths other than -1 become 0 and find nothing. A positive length is taken as given,
  // without looking for a terminator, so that many characters must be readable.
  const std::size_t size = length == -1 ? std::wcslen(text) : length > 0 ? length : 0;
  // Testing before decrementing lets the unsigned index stop at 0 without wrapping. In "a/b/c"
  // with count 2, the "/" at 3 lowers count to 1 and the one at 1 to 0, so text + 1 is returned. A
  // count of 0 finds nothing.
  for (std::size_t index = size; index-- > 0;) {
    if (text[index] == ch && --count == 0) return text + index;
  }
  return nullptr;
}

wchar_t* find_last_char(wchar_t* text, wchar_t ch, int count, int length) {
  // The cast to const selects the other overload; without it this function would call itself.
  // Casting back is allowed because the caller's text was not const.
  return const_cast<wchar_t*>(
      find_last_char(static_cast<const wchar_t*>(text), ch, count, length));
}

}  // namespace other_helper
}  // namespace tq_common
