// Process file descriptors through the system calls themselves: the C library's wrappers are not
// declared for C++ on every machine, so they are not used.
#pragma once

#include <sys/types.h>

namespace platform {

// A pidfd for the process, or -1 with errno set. The descriptor is close-on-exec.
int pidfd_open_process(pid_t pid);

// Sends the signal (0 checks existence and permission only) through the pidfd; 0 or -1 with errno.
int pidfd_signal(int pidfd, int signal_number);

}  // namespace platform
