// Permission bits of the files this system creates.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace platform {

// The process's umask, read without changing it.
mode_t process_umask();

// Whether content beginning with head is a program: the ELF magic or "#!".
bool is_executable_content(std::string_view head);

// The bits of a new file: 0666 less umask, with the executable bits of the readable ones added for
// a program.
mode_t new_file_mode(bool executable, mode_t umask);

}  // namespace platform
