/*
 * Looks up xdg-open and passes it to start_detached with the address; when the lookup finds
 * nothing, it fails with ENOENT.
 */
#include "platform/shell_open.h"

#include <errno.h>

#include "platform/console_process.h"
#include "platform/process_start.h"

namespace platform {

bool shell_open(const std::string& address) {
  StartRequest request;
  request.program = find_program("xdg-open", std::string());
  if (request.program.empty()) {
    errno = ENOENT;
    return false;
  }
  request.argv = {"xdg-open", address};
  pid_t pid = 0;
  return start_detached(request, &pid, nullptr);
}

}  // namespace platform
