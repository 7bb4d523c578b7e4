// Tests that start processes named like the update copy (__update__.exe, in any letter case) or
// count them hold this lock for their whole run, so that copies started by tests of other
// processes (parallel ctest, or another build tree on this machine) never enter the count.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/unique_fd.h"

namespace test_support {

class UpdateCopyLock {
 public:
  UpdateCopyLock() : fd_(open("/tmp/karvo-update-copy.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    while (fd_.valid() && flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  UpdateCopyLock(const UpdateCopyLock&) = delete;
  UpdateCopyLock& operator=(const UpdateCopyLock&) = delete;

 private:
  platform::UniqueFd fd_;
};

}  // namespace test_support
