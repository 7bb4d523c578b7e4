/*
 * Converts text between wide characters and either UTF-8 or the code page of the process locale,
 * using iconv. Both directions resolve the target or source name first, then run one Converter
 * over the whole input and collect its output as raw bytes. Characters that cannot be converted
 * are replaced and do not fail the call. init_ansi_code_page has to run before the locale's own
 * code page can be seen.
 */
#include "platform/code_page.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

const char kWideCodeset[] = "WCHAR_T";

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  // The handle has one owner; a copy would close it a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the input; a sequence that cannot be converted (malformed, or missing from the
  // target) is skipped one input unit at a time and replaced; an incomplete tail is replaced once.
  bool run(const char* in, std::size_t in_size, std::size_t unit, const std::string& replacement,
           std::string* out) {
    char* src = const_cast<char*>(in);
    std::size_t src_left = in_size;
    std::vector<char> chunk(16 * 1024);
    while (src_left > 0) {
      char* dst = chunk.data();
      std::size_t dst_left = chunk.size();
      std::size_t result = iconv(handle_, &src, &src_left, &dst, &dst_left);
      // Saved at once, because the append below may allocate and change errno.
      int error = errno;
      out->append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
      if (result != static_cast<std::size_t>(-1)) continue;
      // The chunk is full. Its content is already appended and iconv has moved src forward, so the
      // loop carries on from there.
      if (error == E2BIG) continue;
      if (error == EILSEQ) {
        out->append(replacement);
        // Skipping a whole unit keeps wide input aligned on wchar_t. For UTF-8 input, "a", the
        // byte FF and "b" become "a", U+FFFD and "b".
        std::size_t skip = unit < src_left ? unit : src_left;
        src += skip;
        src_left -= skip;
      } else if (error == EINVAL) {
        out->append(replacement);
        src_left = 0;
      } else {
        return false;
      }
    }
    // A call without input writes the closing shift sequence that stateful encodings such as
    // ISO-2022-JP need; without it their text could end in a shifted state.
    char* dst = chunk.data();
    std::size_t dst_left = chunk.size();
    if (iconv(handle_, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1))
      return false;
    out->append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
    return true;
  }

 private:
  iconv_t handle_;
};

bool is_utf8_name(const std::string& name) { return name == "UTF-8"; }

}  // namespace

// Until this runs, the process is in the "C" locale, whose ASCII codeset code_page_name turns into
// UTF-8.
void init_ansi_code_page() { setlocale(LC_CTYPE, ""); }

std::string code_page_name(CodePage code_page) {
  if (code_page == CP_UTF8) return "UTF-8";
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

std::wstring multi_byte_to_wide(CodePage code_page, const char* text, std::size_t length,
                                bool* ok) {
  // An empty result is ambiguous, so ok tells the cases apart: true for null or empty input, false
  // when the conversion failed or threw.
  if (ok != nullptr) *ok = true;
  if (text == nullptr || length == 0) return std::wstring();
  try {
    Converter converter(kWideCodeset, code_page_name(code_page).c_str());
    // Passed as the bytes of one wchar_t, because the output is raw wide characters; its size
    // therefore stays a multiple of sizeof(wchar_t).
    const wchar_t replacement_char = 0xFFFD;
    const std::string replacement(reinterpret_cast<const char*>(&replacement_char),
                                  sizeof replacement_char);
    std::string bytes;
    if (!converter.valid() || !converter.run(text, length, 1, replacement, &bytes)) {
      if (ok != nullptr) *ok = false;
      return std::wstring();
    }
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(&wide[0], bytes.data(), wide.size() * sizeof(wchar_t));
    return wide;
  } catch (...) {
    if (ok != nullptr) *ok = false;
    return std::wstring();
  }
}

std::string wide_to_multi_byte(CodePage code_page, const wchar_t* text, std::size_t length,
                               bool* ok) {
  if (ok != nullptr) *ok = true;
  if (text == nullptr || length == 0) return std::string();
  try {
    const std::string target = code_page_name(code_page);
    Converter converter(target.c_str(), kWideCodeset);
    // UTF-8 lacks no character: what it refuses is an invalid code point (a lone surrogate).
    const std::string replacement = is_utf8_name(target) ? "\xEF\xBF\xBD" : "?";
    std::string bytes;
    if (!converter.valid() ||
        !converter.run(reinterpret_cast<const char*>(text), length * sizeof(wchar_t),
                       sizeof(wchar_t), replacement, &bytes)) {
      if (ok != nullptr) *ok = false;
      return std::string();
    }
    return bytes;
  } catch (...) {
    if (ok != nullptr) *ok = false;
    return std::string();
  }
}

}  // namespace platform
