/*
 * Opens a process by pidfd, probes that it may be signalled, and later kills it through the same
 * handle, which stays bound to that process even if its id is reused.
 */
#include "platform/process_signal.h"

#include <errno.h>
#include <signal.h>

#include "platform/pidfd.h"

namespace platform {

ProcessHandle open_process_for_termination(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return ProcessHandle();
  }
  ProcessHandle process(pidfd_open_process(pid));
  if (!process.valid()) return process;
  // Signal 0 checks existence and permission without sending anything.
  if (pidfd_signal(process.fd(), 0) != 0) {
    // Saved because reset() may overwrite the errno that the caller is to see.
    int error = errno;
    process.reset();
    errno = error;
  }
  return process;
}

bool kill_process(const ProcessHandle& process) {
  return process.valid() && pidfd_signal(process.fd(), SIGKILL) == 0;
}

}  // namespace platform
