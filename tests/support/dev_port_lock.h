// The development build configuration points the two test environments (LaunchMode 1 and 2) and
// the analytics collector at fixed loopback ports. A test that serves one of them holds this lock
// for its whole run, so that tests of other processes (parallel ctest, or another build tree on
// the same machine) never bind the same port at once. The lock is an flock on a file in /tmp.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/unique_fd.h"

namespace test_support {

class DevPortLock {
 public:
  DevPortLock() : fd_(open("/tmp/karvo-dev-ports.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    while (fd_.valid() && flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  DevPortLock(const DevPortLock&) = delete;
  DevPortLock& operator=(const DevPortLock&) = delete;

 private:
  platform::UniqueFd fd_;
};

}  // namespace test_support
