// Private-profile ini files (the stand-in for the Windows profile functions).
//
// Rules: section and key names ignore ASCII case; blanks around names and values are trimmed; a
// value in matching quotes (" or ') loses them on read; a line whose first non-blank is ";" is a
// comment; lines before the first section and lines without "=" are no keys. The first matching
// section and key count.
//
// Writes keep every other line byte for byte (comments, order, line ends) and create the file,
// the section and the key as needed (the folder must exist). Each write is one read-modify-write
// under an exclusive flock of the ini file, and the new content goes to a temporary file in the
// same folder that then replaces the ini file; a writer that waited for the lock while the file
// was replaced locks the new file again. So concurrent writers never lose each other's keys and
// a crash never leaves a half-written file. A path that is a symbolic link stands for the file it
// points to (created when the link dangles): that file is replaced and the link stays.
//
// Only regular files are read or written: a path that names a folder, a FIFO or a device reads
// as a missing file and every write to it fails, without waiting on it.
//
// Bytes are in the ANSI code page (platform/code_page.h); a leading UTF-8 BOM is skipped and kept.
// File paths are wide; they reach the file system in their ANSI form as given: a "\" is a
// character of a name, except in the Windows spelling \config\config.ini (or \Config\Config.ini)
// at a path's end, which is read with "/". Letter case of paths is kept as given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// The integer of [section] key: optional blanks, an optional sign and the leading decimal digits
// (0 when there are none, e.g. "abc"); default_value when the key is absent or its value empty.
// Negative numbers come back as their unsigned 32-bit form, as on Windows.
unsigned GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int default_value,
                               const wchar_t* file);

// Copies the value of [section] key (default_value, trailing blanks removed, when the key is
// absent; null default is "") into out, cut to out_size - 1 characters, always terminated when
// out_size > 0. Returns the characters copied without the terminator.
// A null key lists the key names of the section, a null section the section names: each name
// followed by a NUL, the list ended by one more NUL; when the room is short the list is cut and
// out_size - 2 is returned.
unsigned GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                  const wchar_t* default_value, wchar_t* out, unsigned out_size,
                                  const wchar_t* file);

// Convenience: the whole value of [section] key, or default_value (null: "") when absent.
std::wstring GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                      const wchar_t* default_value, const wchar_t* file);

// Every key of the first [section] in file order, each with its value as GetPrivateProfileStringW
// gives it (trimmed, matching quotes removed), in one read of the file (for callers that need many
// keys of one section). Empty when the file or the section is missing.
std::vector<std::pair<std::wstring, std::wstring>> ReadPrivateProfileSection(
    const wchar_t* section, const wchar_t* file);

// Sets [section] key = value. A null value deletes the key; a null key deletes the section whole
// (its header and every line up to the next section). False when section is null or the file
// cannot be written; deleting from a missing file is true and creates nothing.
// Names and values that no line could hold as given are refused (false, nothing changes): a
// value with CR or LF; a key that is empty, holds "=", CR or LF, or starts with "[" or ";"; a
// section name with CR, LF or "]". Names are taken trimmed.
bool WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file);

// Replaces the keys of [section] by content: "key=value" strings, each ended by a NUL, the list
// ended by one more NUL. A null or empty content deletes the section whole. A section name as
// above or an item with CR or LF or starting with "[" is refused (false, nothing changes).
bool WritePrivateProfileSectionW(const wchar_t* section, const wchar_t* content,
                                 const wchar_t* file);

}  // namespace platform
