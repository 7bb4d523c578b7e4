// Copying a file over another (the stand-in for CopyFileW with bFailIfExists FALSE).
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/replace_file.h"

namespace platform {

// Copies source to target through a fresh file in target's folder that then replaces target, so
// target is never written in place: it is the old file or the whole copy, whatever instant the
// process dies at, and a running executable at target is never written (no ETXTBSY). The copy gets
// the permission bits of a new file (0666 less the umask), with the executable bits of the readable
// ones added when its content begins with the ELF magic or "#!". False with errno set when
// source cannot be read or target cannot be replaced; target is then unchanged.
bool copy_file(const std::string& source, const std::string& target);

// copy_file up to the rename: the whole copy written and synced beside target, to be put in place
// with Commit. umask is the process's (process_umask, platform/file_mode.h), read once by callers
// that copy many files. Not ready, with errno set and nothing left behind, when source cannot be
// read or the copy not made.
PreparedFile prepare_copy(const std::string& source, const std::string& target, mode_t umask);

}  // namespace platform
