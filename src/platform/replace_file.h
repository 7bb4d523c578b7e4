// Replacing a file whole: no reader ever sees it half-written, and a crash leaves the old one.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Writes bytes to a fresh hidden file in the folder of path with the given mode, syncs it, then
// renames it over path. False, with path unchanged and the fresh file removed, on any failure.
bool replace_file(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace platform
