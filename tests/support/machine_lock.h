// Some test resources are shared by every process on the machine: fixed ports, and the process
// names the launcher looks for. A test that uses one holds its lock (an flock on a file in /tmp)
// for its whole run, so that tests of other processes (parallel ctest, or another build tree on
// this machine) wait. A test that needs two takes DevPortLock first, then UpdateCopyLock.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/unique_fd.h"

namespace test_support {

class MachineLock {
 public:
  explicit MachineLock(const char* lock_file)
      : fd_(open(lock_file, O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    while (fd_.valid() && flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  platform::UniqueFd fd_;
};

}  // namespace test_support
