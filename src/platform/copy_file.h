// Copying a file over another (the stand-in for CopyFileW with bFailIfExists FALSE).
#pragma once

#include <string>

namespace platform {

// Copies source to target through a fresh file in target's folder that then replaces target, so
// target is never written in place: it is the old file or the whole copy, whatever instant the
// process dies at, and a running executable at target is never written (no ETXTBSY). The copy gets
// the permission bits of a new file (0666 less the umask), with the executable bits of the readable
// ones added when its content begins with the ELF magic or "#!". False with errno set when
// source cannot be read or target cannot be replaced; target is then unchanged.
bool copy_file(const std::string& source, const std::string& target);

}  // namespace platform
