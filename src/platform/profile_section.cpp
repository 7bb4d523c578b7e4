/*
 * Loads an ini file whole and walks it line by line, collecting the key and value pairs of one
 * section. The raw bytes are split into lines first; each line is then decoded, trimmed and
 * classified as comment, header or key. A null argument or a failed read gives the same empty list
 * as a missing section.
 */
#include "platform/profile_section.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/ascii_case.h"
#include "platform/code_page.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

bool is_blank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

std::wstring trim(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Takes off one pair at most and expects trimmed input: blanks inside the quotes survive, while a
// lone quote or a mixed pair stays as it is.
std::wstring strip_quotes(const std::wstring& value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool read_bytes(const wchar_t* file, std::string& bytes) {
  std::wstring path = file;
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  UniqueFd fd(::open(wide_to_multi_byte(CP_ACP, path.data(), path.size()).c_str(),
                     O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> ReadPrivateProfileSection(
    const wchar_t* section, const wchar_t* file) {
  std::vector<std::pair<std::wstring, std::wstring>> keys;
  std::string bytes;
  if (section == nullptr || file == nullptr || !read_bytes(file, bytes)) return keys;
  const std::wstring wanted = trim(section);

  // The section runs from the first matching header to the next header of whatever name, so a
  // later section of the same name is not merged in.
  enum { kBefore, kInside, kAfter } state = kBefore;
  std::size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < bytes.size() && state != kAfter) {
    std::size_t newline = bytes.find('\n', pos);
    if (newline == std::string::npos) newline = bytes.size();
    const std::wstring text =
        trim(multi_byte_to_wide(CP_ACP, bytes.data() + pos, newline - pos));
    pos = newline + 1;
    if (text.empty() || text[0] == L';') continue;
    if (text[0] == L'[') {
      // The last bracket closes the name, so [a]b] names a]b; without one, the rest of the line is
      // the name.
      const std::size_t close = text.rfind(L']');
      const std::wstring name = trim(close == std::wstring::npos || close == 0
                                         ? text.substr(1)
                                         : text.substr(1, close - 1));
      if (state == kInside) {
        state = kAfter;
      } else if (equals_ignoring_case(name, wanted)) {
        state = kInside;
      }
      continue;
    }
    const std::size_t equals = text.find(L'=');
    if (state != kInside || equals == std::wstring::npos) continue;
    // Splitting at the first equals sign turns a = b = c into key a with value b = c. Duplicate
    // keys each get an entry.
    keys.emplace_back(trim(text.substr(0, equals)), strip_quotes(trim(text.substr(equals + 1))));
  }
  return keys;
}

}  // namespace platform
