// Ending other processes by a handle that cannot hit a reused id.
#pragma once

#include <sys/types.h>

#include "platform/process_start.h"

namespace platform {

// Opens the process for termination: its pidfd, once it is known that we may signal it. An invalid
// handle (errno set: ESRCH, EPERM) when the process does not exist or may not be signalled.
ProcessHandle open_process_for_termination(pid_t pid);

// Sends SIGKILL to the process the handle refers to. False when it could not be sent.
bool kill_process(const ProcessHandle& process);

}  // namespace platform
