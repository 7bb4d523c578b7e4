// Whether anything is at a path, as PathFileExistsW answers it.
#pragma once

namespace platform {

// True when a file, folder or link (also a dangling one) is at path; the wide path reaches the
// file system in its ANSI form. False for a null path.
bool PathFileExistsW(const wchar_t* path);

}  // namespace platform
