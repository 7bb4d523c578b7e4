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
  // Without a replacement such input fails the conversion.
  bool run(const char* in, std::size_t in_size, std::size_t unit, const std::string* replacement,
           std::string* out) {
    char* src = const_cast<char*>(in);
    std::size_t src_left = in_size;
    std::vector<char> chunk(16 * 1024);
    while (src_left > 0) {
      char* dst = chunk.data();
      std::size_t dst_left = chunk.size();
      std::size_t result = iconv(handle_, &src, &src_left, &dst, &dst_left);
      int error = errno;
      out->append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
      if (result != static_cast<std::size_t>(-1)) continue;
      if (error == E2BIG) continue;
      if ((error == EILSEQ || error == EINVAL) && replacement == nullptr) return false;
      if (error == EILSEQ) {
        out->append(*replacement);
        std::size_t skip = unit < src_left ? unit : src_left;
        src += skip;
        src_left -= skip;
      } else if (error == EINVAL) {
        out->append(*replacement);
        src_left = 0;
      } else {
        return false;
      }
    }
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

// Converts in_size bytes from one codeset to another (replacement null: exactly, or not at all).
bool convert(const std::string& to, const std::string& from, const char* in, std::size_t in_size,
             std::size_t unit, const std::string* replacement, std::string* out) {
  try {
    Converter converter(to.c_str(), from.c_str());
    return converter.valid() && converter.run(in, in_size, unit, replacement, out);
  } catch (...) {
    return false;
  }
}

// Multi-byte text to wide characters; malformed input becomes U+FFFD unless exact.
bool to_wide(CodePage code_page, const char* text, std::size_t length, bool exact,
             std::wstring* out) {
  out->clear();
  if (text == nullptr || length == 0) return true;
  try {
    const wchar_t replacement_char = 0xFFFD;
    const std::string replacement(reinterpret_cast<const char*>(&replacement_char),
                                  sizeof replacement_char);
    std::string bytes;
    if (!convert(kWideCodeset, code_page_name(code_page), text, length, 1,
                 exact ? nullptr : &replacement, &bytes)) {
      return false;
    }
    out->assign(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(&(*out)[0], bytes.data(), out->size() * sizeof(wchar_t));
    return true;
  } catch (...) {
    out->clear();
    return false;
  }
}

// Wide characters to multi-byte text; what the target lacks becomes "?" (U+FFFD in UTF-8, which
// lacks nothing but refuses invalid code points such as a lone surrogate) unless exact.
bool from_wide(CodePage code_page, const wchar_t* text, std::size_t length, bool exact,
               std::string* out) {
  out->clear();
  if (text == nullptr || length == 0) return true;
  try {
    const std::string target = code_page_name(code_page);
    const std::string replacement = is_utf8_name(target) ? "\xEF\xBF\xBD" : "?";
    if (!convert(target, kWideCodeset, reinterpret_cast<const char*>(text),
                 length * sizeof(wchar_t), sizeof(wchar_t), exact ? nullptr : &replacement, out)) {
      out->clear();
      return false;
    }
    return true;
  } catch (...) {
    out->clear();
    return false;
  }
}

}  // namespace

// Until this runs, the process is in the "C" locale, whose ASCII codeset code_page_name turns into
// UTF-8.
void init_ansi_code_page() { setlocale(LC_CTYPE, ""); }

std::string code_page_name(CodePage code_page) {
  if (code_page == CP_UTF8) return "UTF-8";
  if (code_page == CP_GBK) return "CP936";
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

std::wstring multi_byte_to_wide(CodePage code_page, const char* text, std::size_t length,
                                bool* ok) {
  std::wstring wide;
  bool done = to_wide(code_page, text, length, false, &wide);
  if (ok != nullptr) *ok = done;
  return wide;
}

std::string wide_to_multi_byte(CodePage code_page, const wchar_t* text, std::size_t length,
                               bool* ok) {
  std::string bytes;
  bool done = from_wide(code_page, text, length, false, &bytes);
  if (ok != nullptr) *ok = done;
  return bytes;
}

bool multi_byte_to_wide_exact(CodePage code_page, const char* text, std::size_t length,
                              std::wstring* out) {
  return to_wide(code_page, text, length, true, out);
}

bool wide_to_multi_byte_exact(CodePage code_page, const wchar_t* text, std::size_t length,
                              std::string* out) {
  return from_wide(code_page, text, length, true, out);
}

}  // namespace platform
