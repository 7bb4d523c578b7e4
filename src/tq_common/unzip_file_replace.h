// Writing one zip entry's file: the data goes to a fresh file in the target's folder, which
// replaces the target only when the data is whole (the declared size, the CRC checked by the
// reader). Otherwise the fresh file is removed and the target stays as it was.
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tq_common::unzip {

struct FileModeRule {
  bool has_unix_mode = false;
  mode_t unix_mode = 0;  // permission bits only
  bool read_only = false;
  mode_t umask_bits = 022;
};

struct FileTimes {
  std::time_t modified = 0;
  std::time_t accessed = 0;
};

// The stored Unix mode, else 0666 less the umask with the executable bits where the content
// begins with the ELF magic or "#!"; the read-only attribute clears the write bits.
mode_t FileMode(const FileModeRule& rule, const std::string& head);

// Streams the open entry (size bytes declared) into path, replacing what is there, also a file
// without write permission (the folder's permission is what counts). Fails, with path untouched,
// when the target is a folder or a running program's file, when the folder takes no new file,
// when size exceeds the free space of the folder's file system, and when the data is damaged,
// longer or shorter than size, or cannot be written; also when cancelled answers true while the
// data is copied (checked before each block).
bool ReplaceFileWithEntry(zip_file_t* entry, std::uint64_t size, const std::string& path,
                          const FileModeRule& mode, const FileTimes& times,
                          std::vector<char>& buffer, const std::function<bool()>& cancelled);

}  // namespace tq_common::unzip
