// Replacing a file whole: no reader ever sees it half-written, and a crash leaves the old one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace platform {

// Writes the new content through fill into a fresh hidden file in the folder of path (opened
// close-on-exec, given mode's permission bits), syncs it, then renames it over path. fill gets the
// fresh file's descriptor and returns false (errno set) when it could not write everything. False,
// with errno set, path unchanged and the fresh file removed, on any failure.
bool replace_file_with(const std::string& path, mode_t mode, const std::function<bool(int)>& fill);

// The same with the new content given as bytes.
bool replace_file(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace platform
