// MD5 digests of many files on a bounded number of threads.
#pragma once

#include <string>
#include <vector>

namespace launcher_core {

// The number of threads that hash_files uses by default: min(8, hardware threads), at least 1.
unsigned default_md5_threads();

// get_file_md5 of every path (32 upper-case hex digits, or "" for a file that cannot be read),
// in the order of paths, computed on at most max_threads threads (the caller's among them).
// Each thread holds one file at a time, so memory does not grow with the files' sizes.
std::vector<std::wstring> hash_files(const std::vector<std::wstring>& paths,
                                     unsigned max_threads = default_md5_threads());

}  // namespace launcher_core
