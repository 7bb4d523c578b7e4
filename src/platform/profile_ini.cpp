#include "platform/profile_ini.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/code_page.h"
#include "platform/install_temp_name.h"
#include "platform/link_target.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

const char kUtf8Bom[] = "\xEF\xBB\xBF";

// Replaces out with the bytes from the descriptor's position to the end of the file. A read
// interrupted by a signal is repeated; after another error out holds only the part read so far,
// and read_file and update_file drop it.
bool read_all(int fd, std::string& out) {
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    out.append(buffer, static_cast<size_t>(got));
  }
}

// ---------------------------------------------------------------------------------------------
// Text

bool is_blank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

std::wstring trim(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Cuts blanks at the end only, so a default value keeps its leading ones. Null counts as empty
// text.
std::wstring trim_right(const wchar_t* text) {
  std::wstring result = text ? text : L"";
  while (!result.empty() && is_blank(result.back())) result.pop_back();
  return result;
}

wchar_t ascii_lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

// Names may differ in the case of A to Z only; other letters, such as accented ones, must match
// exactly.
bool same_name(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::wstring from_ansi(const std::string& bytes) {
  return multi_byte_to_wide(CP_ACP, bytes.data(), bytes.size());
}

std::string to_ansi(const std::wstring& text) {
  return wide_to_multi_byte(CP_ACP, text.data(), text.size());
}

// The Windows spellings of the engine's ini file below a folder, as callers may append them.
const wchar_t* const kWindowsSpellings[] = {L"\\config\\config.ini", L"\\Config\\Config.ini"};

// The file-system form of a profile path: the ANSI bytes of the path as given, except that a
// Windows spelling at its end takes "/" for its "\". Any other "\" (in the folder part above
// all) is a character of a name.
std::string file_system_path(const wchar_t* file) {
  std::wstring path = file;
  for (const wchar_t* spelling : kWindowsSpellings) {
    const size_t length = std::wcslen(spelling);
    if (path.size() < length || path.compare(path.size() - length, length, spelling) != 0) continue;
    for (size_t i = path.size() - length; i < path.size(); ++i) {
      if (path[i] == L'\\') path[i] = L'/';
    }
    break;
  }
  return to_ansi(path);
}

std::wstring strip_quotes(const std::wstring& value) {
  // Takes off one pair of equal quotes. The size check keeps a lone quote character from counting
  // as both the opening and the closing one.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// The ini text: its lines as stored, each classified once

struct Line {
  // Blank lines, comments and lines that are neither header nor key are kOther. Lookups pass over
  // them, but they stay in the list so that serialize can write them back.
  enum Kind { kOther, kSection, kKey };

  // Only raw and eol reach the file. Whoever changes raw must run classify again, or the other
  // fields describe the old text; make_line does both steps.
  std::string raw;  // bytes without the line end
  std::string eol;  // "\n", "\r\n" or "" for a last line without one
  Kind kind = kOther;
  std::wstring name;   // section or key name, trimmed
  std::wstring value;  // key value, trimmed (quotes still on)
};

struct IniText {
  std::string bom;
  std::vector<Line> lines;
  std::string eol = "\r\n";  // line end for new lines: the file's own, CR LF for a new file
};

// Derives kind, name and value from raw. Before the first header in_section is false, and a line
// such as "a=1" belongs to no section and stays kOther. The first "=" splits the line, so "a =
// b=c" gives the name "a" and the value "b=c".
void classify(Line& line, bool in_section) {
  std::wstring text = trim(from_ansi(line.raw));
  line.kind = Line::kOther;
  line.name.clear();
  line.value.clear();
  if (text.empty() || text[0] == L';') return;
  if (text[0] == L'[') {
    // The last "]" ends the name and text after it is ignored, so "[ab] x" names the section ab.
    // Without a "]" the rest of the line is the name, so "[ab" does too.
    size_t close = text.rfind(L']');
    std::wstring name = close == std::wstring::npos || close == 0 ? text.substr(1)
                                                                   : text.substr(1, close - 1);
    line.kind = Line::kSection;
    line.name = trim(name);
    return;
  }
  size_t equals = text.find(L'=');
  if (!in_section || equals == std::wstring::npos) return;
  line.kind = Line::kKey;
  line.name = trim(text.substr(0, equals));
  line.value = trim(text.substr(equals + 1));
}

// Splits the bytes so that serialize returns them unchanged if nothing is edited. "[a]\r\nk=1"
// becomes a line with raw "[a]" and eol "\r\n", and one with raw "k=1" and an empty eol.
IniText parse(const std::string& bytes) {
  IniText ini;
  size_t pos = 0;
  if (bytes.compare(0, 3, kUtf8Bom) == 0) {
    ini.bom = kUtf8Bom;
    pos = 3;
  }
  bool eol_seen = false;
  bool in_section = false;
  while (pos < bytes.size()) {
    size_t newline = bytes.find('\n', pos);
    Line line;
    if (newline == std::string::npos) {
      line.raw = bytes.substr(pos);
      pos = bytes.size();
    } else {
      line.raw = bytes.substr(pos, newline - pos);
      line.eol = "\n";
      pos = newline + 1;
    }
    // A "\r" belongs to the line end only in front of "\n"; at the end of a file without a final
    // "\n" it stays in raw.
    if (!line.eol.empty() && !line.raw.empty() && line.raw.back() == '\r') {
      line.raw.pop_back();
      line.eol = "\r\n";
    }
    // The first line end found is used for new lines, even in a file that mixes both kinds. A file
    // without one keeps the default.
    if (!eol_seen && !line.eol.empty()) {
      ini.eol = line.eol;
      eol_seen = true;
    }
    classify(line, in_section);
    if (line.kind == Line::kSection) in_section = true;
    ini.lines.push_back(std::move(line));
  }
  return ini;
}

std::string serialize(const IniText& ini) {
  std::string bytes = ini.bom;
  for (const Line& line : ini.lines) bytes += line.raw + line.eol;
  return bytes;
}

Line make_line(const std::string& raw, const std::string& eol, bool in_section) {
  Line line;
  line.raw = raw;
  line.eol = eol;
  classify(line, in_section);
  return line;
}

Line key_line(const IniText& ini, const std::wstring& key, const std::wstring& value) {
  return make_line(to_ansi(key + L"=" + value), ini.eol, true);
}

// Index of the first header of the section, or lines.size().
size_t find_section(const IniText& ini, const std::wstring& section) {
  // When a section occurs twice, reads and key edits see only the first one, while delete_section
  // removes both.
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    if (ini.lines[i].kind == Line::kSection && same_name(ini.lines[i].name, section)) return i;
  }
  return ini.lines.size();
}

// One past the last line of the section whose header is at index header.
size_t section_end(const IniText& ini, size_t header) {
  size_t i = header + 1;
  while (i < ini.lines.size() && ini.lines[i].kind != Line::kSection) ++i;
  return i;
}

// Inserts a line at index, giving a last line without a line end one first.
void insert_line(IniText& ini, size_t index, Line line) {
  // Without this, adding "j=2" after a final "k=1" would produce the single line "k=1j=2".
  if (index > 0 && ini.lines[index - 1].eol.empty()) ini.lines[index - 1].eol = ini.eol;
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

std::optional<std::wstring> find_value(const IniText& ini, const std::wstring& section,
                                       const std::wstring& key) {
  size_t header = find_section(ini, section);
  if (header == ini.lines.size()) return std::nullopt;
  size_t end = section_end(ini, header);
  for (size_t i = header + 1; i < end; ++i) {
    const Line& line = ini.lines[i];
    // The first of several equal keys wins; set_key changes that same line.
    if (line.kind == Line::kKey && same_name(line.name, key)) return strip_quotes(line.value);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// What a line can hold: a write that could not be read back as written (or that would split
// into further lines) is refused

bool has_line_break(const std::wstring& text) {
  return text.find_first_of(L"\r\n") != std::wstring::npos;
}

bool is_section_name(const std::wstring& name) {
  return !has_line_break(name) && name.find(L']') == std::wstring::npos;
}

bool is_key_name(const std::wstring& name) {
  // Refuses names that classify would read differently: "[" would start a header and ";" a
  // comment, and the name "a=b" with the value 1 would be read back as key a with the value "b=1".
  // The name must already be trimmed, or a leading blank would hide its first character.
  return !name.empty() && name[0] != L'[' && name[0] != L';' && !has_line_break(name) &&
         name.find(L'=') == std::wstring::npos;
}

bool is_value(const std::wstring& value) { return !has_line_break(value); }

// An item of a section list is one line of the section: no line break, no section header.
bool is_section_item(const std::wstring& item) {
  // classify trims before it looks for "[", so "  [x]" would become a header too. The line break
  // check needs the untrimmed item, because trim removes breaks at its ends.
  std::wstring text = trim(item);
  return !has_line_break(item) && (text.empty() || text[0] != L'[');
}

// ---------------------------------------------------------------------------------------------
// Edits; each returns whether the text changed

bool set_key(IniText& ini, const std::wstring& section, const std::wstring& key,
             const std::wstring& value) {
  size_t header = find_section(ini, section);
  if (header == ini.lines.size()) {
    insert_line(ini, ini.lines.size(), make_line(to_ansi(L"[" + section + L"]"), ini.eol, true));
    insert_line(ini, ini.lines.size(), key_line(ini, key, value));
    return true;
  }
  size_t end = section_end(ini, header);
  // Tracks the last key, so that a new one goes directly below it and above trailing blank lines
  // or comments. With the header at 0, a key at 1 and an empty line at 2, the new line gets index
  // 2. A section without keys gets it right after the header.
  size_t last_key = header;
  for (size_t i = header + 1; i < end; ++i) {
    Line& line = ini.lines[i];
    if (line.kind != Line::kKey) continue;
    if (same_name(line.name, key)) {
      // Keeps the name as the file spells it, but not the blanks around "=": setting "Key = 1" to
      // 1 gives "Key=1" and counts as a change. Only identical bytes avoid a write.
      Line replaced = key_line(ini, line.name, value);
      if (replaced.raw == line.raw) return false;
      replaced.eol = line.eol;
      line = std::move(replaced);
      return true;
    }
    last_key = i;
  }
  insert_line(ini, last_key + 1, key_line(ini, key, value));
  return true;
}

bool delete_key(IniText& ini, const std::wstring& section, const std::wstring& key) {
  size_t header = find_section(ini, section);
  if (header == ini.lines.size()) return false;
  size_t end = section_end(ini, header);
  bool changed = false;
  // Runs from end - 1 down to header + 1, so an erase shifts only lines already checked. It goes
  // on after a hit, since a remaining duplicate would otherwise become the key's value.
  for (size_t i = end; i-- > header + 1;) {
    if (ini.lines[i].kind == Line::kKey && same_name(ini.lines[i].name, key)) {
      ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  return changed;
}

// Removes every section of the name, header and body.
bool delete_section(IniText& ini, const std::wstring& section) {
  bool changed = false;
  // Each erase moves the indexes, so the search starts again. Every round removes at least one
  // header, which ends the loop.
  for (size_t header = find_section(ini, section); header < ini.lines.size();
       header = find_section(ini, section)) {
    size_t end = section_end(ini, header);
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  return changed;
}

// The "key=value\0...\0" list as lines.
std::vector<std::wstring> split_list(const wchar_t* content) {
  std::vector<std::wstring> items;
  // An empty string ends the list: "a=1\0b=2\0\0" gives two items. Without that second NUL at the
  // end the scan would run past the buffer.
  for (const wchar_t* p = content; *p; p += std::wcslen(p) + 1) items.emplace_back(p);
  return items;
}

bool replace_section(IniText& ini, const std::wstring& section,
                     const std::vector<std::wstring>& items) {
  size_t header = find_section(ini, section);
  if (header == ini.lines.size()) {
    insert_line(ini, ini.lines.size(), make_line(to_ansi(L"[" + section + L"]"), ini.eol, true));
    header = ini.lines.size() - 1;
  } else {
    size_t end = section_end(ini, header);
    // Removes keys only. Comments and blank lines stay and end up below the new items, which go in
    // right after the header.
    for (size_t i = end; i-- > header + 1;) {
      if (ini.lines[i].kind == Line::kKey) {
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  size_t at = header + 1;
  for (const std::wstring& item : items) insert_line(ini, at++, make_line(to_ansi(item), ini.eol, true));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Files

// Opens path for reading without ever blocking (a FIFO, a device) and keeps the descriptor only
// when it names a regular file; anything else counts as no file at all.
UniqueFd open_regular(const std::string& path, int extra_flags, struct stat& info) {
  // The mode 0666, reduced by the umask, matters only when extra_flags holds O_CREAT. On failure
  // errno carries the reason, and update_file chooses its next step by it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags,
                     0666));
  if (!fd.valid()) return fd;
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  return fd;
}

std::optional<std::string> read_file(const std::string& path) {
  struct stat info;
  UniqueFd fd = open_regular(path, 0, info);
  if (!fd.valid()) return std::nullopt;
  std::string bytes;
  if (!read_all(fd.get(), bytes)) return std::nullopt;
  return bytes;
}

IniText load(const wchar_t* file) {
  if (!file) return IniText();
  std::optional<std::string> bytes = read_file(file_system_path(file));
  // A null path, a missing file and an unreadable one all give an empty text, so readers fall back
  // to their defaults and cannot tell these cases apart.
  return bytes ? parse(*bytes) : IniText();
}

// Removes the fresh files that writes of the file at path left when their process died before the
// rename (platform/replace_file.h), found by name in path's folder. Call only while holding the
// flock of the file that is at path now (checked after locking, as update_file does): every
// writer of the file makes its fresh file only while it holds that lock, and renames or removes
// it before letting go. A rename puts a new, unlocked inode at path while the writer's lock stays
// on the old one, which no later check accepts; so no other writer is between its check and its
// rename now, and each fresh file of this name is a leftover. A name that a rename has just
// taken away is gone from the folder, so the unlink can never reach the renamed file. (Should a
// program other than this module replace the file while a writer is between its check and its
// rename, that writer's fresh file may go: its rename then fails and its write reports the
// failure, never putting a wrong file in place.)
void remove_write_leftovers(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd.get()), &::closedir);
  if (!listing) return;
  const int folder_fd = fd.release();
  while (const dirent* entry = ::readdir(listing.get())) {
    struct stat info;
    if (is_write_temp_of(entry->d_name, name) &&
        ::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      ::unlinkat(folder_fd, entry->d_name, 0);
    }
  }
}

// One read-modify-write of the file under an exclusive flock of it. A path that is a symbolic
// link stands for the file it points to: that file is locked and replaced (its folder holds the
// temporary file) and the link stays. The lock is taken on the descriptor of the file as it is;
// when another writer replaced the file while this one waited, the descriptor no longer names
// the file and the lock is taken again on the new one. Only a regular file is ever replaced. The
// fresh files that killed writes of the file left are removed under the lock.
bool update_file(const wchar_t* file, bool create, const std::function<bool(IniText&)>& edit) {
  const std::string given = file_system_path(file);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::optional<std::string> resolved = resolve_link_target(given);
    if (!resolved) return false;
    const std::string& path = *resolved;
    struct stat held;
    UniqueFd fd = open_regular(path, O_NOFOLLOW | (create ? O_CREAT : 0), held);
    if (!fd.valid()) {
      if (errno == ELOOP) continue;  // the target became a link after it was resolved
      return !create && errno == ENOENT;
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    if (::fstat(fd.get(), &held) != 0) return false;
    struct stat current;
    if (::lstat(path.c_str(), &current) != 0) {
      if (errno == ENOENT) {
        if (!create) return true;
        continue;
      }
      return false;
    }
    if (current.st_dev != held.st_dev || current.st_ino != held.st_ino) continue;
    remove_write_leftovers(path);

    std::string bytes;
    if (!read_all(fd.get(), bytes)) return false;
    IniText ini = parse(bytes);
    if (!edit(ini)) return true;
    return replace_file(path, serialize(ini), held.st_mode);
  }
  return false;
}

// Copies a NUL-separated list of names, ended by one more NUL, into out.
unsigned copy_list(const std::vector<std::wstring>& names, wchar_t* out, unsigned out_size) {
  std::wstring list;
  for (const std::wstring& name : names) {
    list += name;
    list.push_back(L'\0');
  }
  // The names ab and cd need 7 places, "ab\0cd\0" and one more NUL, and the result is 6. With
  // out_size 5 the copy is cut to "ab\0" plus two NULs, and the result is 3.
  if (list.size() + 1 <= out_size) {
    std::wmemcpy(out, list.data(), list.size());
    out[list.size()] = L'\0';
    if (list.empty() && out_size > 1) out[1] = L'\0';
    return static_cast<unsigned>(list.size());
  }
  // Keeps out_size - 2 below from wrapping around; the caller has already returned for a size of
  // 0.
  if (out_size < 2) {
    out[0] = L'\0';
    return 0;
  }
  std::wmemcpy(out, list.data(), out_size - 2);
  out[out_size - 2] = L'\0';
  out[out_size - 1] = L'\0';
  return out_size - 2;
}

}  // namespace

unsigned GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int default_value,
                               const wchar_t* file) {
  if (!section || !key) return static_cast<unsigned>(default_value);
  std::wstring value = GetPrivateProfileStringW(section, key, L"", file);
  // An empty value gives the default just as a missing key does, while text without a leading
  // number, such as "abc", gives 0.
  if (value.empty()) return static_cast<unsigned>(default_value);

  // Blanks can still be here: the value is trimmed before its quotes come off, so one stored as "
  // 7" in quotes keeps its blank.
  size_t i = 0;
  while (i < value.size() && is_blank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == L'+' || value[i] == L'-')) negative = value[i++] == L'-';
  unsigned result = 0;
  for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
    // Stops at the first character that is no digit, so "12px" gives 12. Too large a number wraps
    // around, and "-5" returns 4294967291, the unsigned form of -5.
    result = result * 10u + static_cast<unsigned>(value[i] - L'0');
  }
  return negative ? 0u - result : result;
}

unsigned GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                  const wchar_t* default_value, wchar_t* out, unsigned out_size,
                                  const wchar_t* file) {
  if (!out || out_size == 0) return 0;
  IniText ini = load(file);

  // A null section asks for the section names and takes precedence over a null key, which asks for
  // the keys of one section. Duplicates are listed as often as they occur, and the default value
  // is not used.
  if (!section || !key) {
    std::vector<std::wstring> names;
    if (!section) {
      for (const Line& line : ini.lines) {
        if (line.kind == Line::kSection) names.push_back(line.name);
      }
    } else {
      size_t header = find_section(ini, trim(section));
      if (header < ini.lines.size()) {
        size_t end = section_end(ini, header);
        for (size_t i = header + 1; i < end; ++i) {
          if (ini.lines[i].kind == Line::kKey) names.push_back(ini.lines[i].name);
        }
      }
    }
    return copy_list(names, out, out_size);
  }

  std::optional<std::wstring> found = find_value(ini, trim(section), trim(key));
  std::wstring value = found ? *found : trim_right(default_value);
  // Leaves room for the NUL: "hello" with out_size 4 gives "hel" and the result 3.
  size_t count = value.size() < out_size - 1 ? value.size() : out_size - 1;
  std::wmemcpy(out, value.data(), count);
  out[count] = L'\0';
  return static_cast<unsigned>(count);
}

std::wstring GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                      const wchar_t* default_value, const wchar_t* file) {
  std::wstring fallback = trim_right(default_value);
  // Unlike the buffer form, this one lists no names when section or key is null.
  if (!section || !key) return fallback;
  std::optional<std::wstring> found = find_value(load(file), trim(section), trim(key));
  return found ? *found : fallback;
}

std::vector<std::pair<std::wstring, std::wstring>> ReadPrivateProfileSection(
    const wchar_t* section, const wchar_t* file) {
  std::vector<std::pair<std::wstring, std::wstring>> keys;
  if (!section) return keys;
  IniText ini = load(file);
  size_t header = find_section(ini, trim(section));
  if (header == ini.lines.size()) return keys;
  size_t end = section_end(ini, header);
  for (size_t i = header + 1; i < end; ++i) {
    const Line& line = ini.lines[i];
    // Unlike find_value, this keeps repeated keys, in file order.
    if (line.kind == Line::kKey) keys.emplace_back(line.name, strip_quotes(line.value));
  }
  return keys;
}

bool WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file) {
  if (!section || !file) return false;
  std::wstring section_name = trim(section);
  if (!is_section_name(section_name)) return false;
  // A null key removes the section, a null value further down removes the key. Both pass false for
  // create, so a deletion does not make a new file.
  if (!key) {
    return update_file(file, false,
                       [&](IniText& ini) { return delete_section(ini, section_name); });
  }
  std::wstring key_name = trim(key);
  if (!is_key_name(key_name)) return false;
  if (!value) {
    return update_file(file, false,
                       [&](IniText& ini) { return delete_key(ini, section_name, key_name); });
  }
  std::wstring text = value;
  if (!is_value(text)) return false;
  return update_file(file, true,
                     [&](IniText& ini) { return set_key(ini, section_name, key_name, text); });
}

bool WritePrivateProfileSectionW(const wchar_t* section, const wchar_t* content,
                                 const wchar_t* file) {
  if (!section || !file) return false;
  std::wstring section_name = trim(section);
  if (!is_section_name(section_name)) return false;
  if (!content || !*content) {
    return update_file(file, false,
                       [&](IniText& ini) { return delete_section(ini, section_name); });
  }
  std::vector<std::wstring> items = split_list(content);
  // Checks the whole list before the file is opened, so one refused item leaves the section as it
  // was.
  for (const std::wstring& item : items) {
    if (!is_section_item(item)) return false;
  }
  return update_file(file, true,
                     [&](IniText& ini) { return replace_section(ini, section_name, items); });
}

}  // namespace platform
