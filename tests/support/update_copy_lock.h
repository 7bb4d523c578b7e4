// Tests that start processes named like the update copy (__update__.exe, in any letter case) or
// count them hold this lock for their whole run, so that copies started by tests of other
// processes never enter the count. It comes after DevPortLock in the lock order.
#pragma once

#include "support/machine_lock.h"

namespace test_support {

class UpdateCopyLock : public MachineLock {
 public:
  UpdateCopyLock() : MachineLock("/tmp/karvo-update-copy.lock") {}
};

}  // namespace test_support
