#include "platform/file_mode.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

// Read from /proc: umask(2) would change it, for every thread at once.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

bool is_executable_content(std::string_view head) {
  return head.substr(0, 4) == "\x7f" "ELF" || head.substr(0, 2) == "#!";
}

mode_t new_file_mode(bool executable, mode_t umask) {
  mode_t mode = 0666 & ~umask;
  if (executable) mode |= (mode & 0444) >> 2;
  return mode;
}

}  // namespace platform
