// File helpers: removing a folder tree, listing a folder, reading a whole file, the MD5 of a
// file and the version record of an executable. No state; nothing throws.
// Wide paths reach the file system in their ANSI form.
#pragma once

#include <string>
#include <vector>

namespace tq_common {
namespace other_helper {

// Removes whatever is at path with everything below it, then (unless no_recreate) creates the
// folder again, empty. Always true; failures are not reported.
bool delete_directory(const wchar_t* path, bool no_recreate);

// Appends to out the full paths (folder + "/" + names) of the folder's entries, of every depth
// when recursive; extensions is a ","-separated list such as L".txt,.log" (null: no filter),
// compared exactly; skip_dirs leaves folders out of the list. True when the walk finished (also
// for a missing folder); false when it broke off, with what was found so far kept in out.
bool get_dir_files(const wchar_t* folder, std::vector<std::wstring>& out, bool recursive,
                   const wchar_t* extensions, bool skip_dirs);

// Every byte of the file; "" when it cannot be opened or read.
std::string read_file_content(const wchar_t* path);

// MD5 of the file as 32 upper-case hex digits; "" when it cannot be opened or read.
std::wstring get_file_md5(const wchar_t* path);

// File version "a.b.c.d" from the executable's version record; "" when it has none.
std::string get_file_version(const char* path);

}  // namespace other_helper
}  // namespace tq_common
