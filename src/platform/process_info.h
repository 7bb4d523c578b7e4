// Reading another process's parent, executable and arguments.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Fields of /proc/PID/stat after the command name.
struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  unsigned long long start_code = 0;  // start of the main program's code; 0 when hidden
  unsigned long long arg_start = 0;   // 0 when the reader may not see them
  unsigned long long arg_end = 0;
};

// Reads /proc/PID/stat below the given root. False when the process does not exist.
bool read_process_stat(const std::string& root, pid_t pid, ProcessStat* stat, std::string* name);

// The effective user id of the process (the second field of the "Uid:" line of /proc/PID/status
// below the given root). False when it cannot be read.
bool read_process_user(const std::string& root, pid_t pid, uid_t* user);

// Parent id (field 4 of /proc/PID/stat). False when it cannot be read.
bool read_parent_id(pid_t pid, pid_t* parent);

// Full path of the executable (readlink of /proc/PID/exe without " (deleted)"). False when the
// link cannot be read (the process ended, or belongs to another user).
bool read_exe_path(pid_t pid, std::string* path);

// Path of the file mapped where the main program's code starts (field 26 of /proc/PID/stat, looked
// up in /proc/PID/maps), without " (deleted)". Files can be mapped below the program (a sanitizer's
// tables, MAP_FIXED mappings), so the first file is taken only when the code address is hidden.
// False when the maps cannot be read or map no file.
bool read_main_module_path(pid_t pid, std::string* path);

// The arguments from /proc/PID/cmdline. False when the file cannot be read or is empty.
bool read_cmdline(pid_t pid, std::vector<std::string>* args);

// The arguments read straight from the process's memory: the argument area that the kernel
// records (arg_start to arg_end of /proc/PID/stat), copied with process_vm_readv. Needs the right
// to trace the process. False when it cannot be read or is empty.
bool read_argument_memory(pid_t pid, std::vector<std::string>* args);

}  // namespace platform
