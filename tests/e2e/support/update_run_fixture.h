// The fixture of a whole-program update: the development ports held for the whole test, the
// update's servers (to fill, then Start) and an installation.
#pragma once

#include <gtest/gtest.h>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/update_server.h"
#include "support/dev_port_lock.h"

namespace e2e {

// Base is ::testing::Test or a ::testing::TestWithParam.
template <typename Base = ::testing::Test>
class UpdateRunFixture : public Base {
 protected:
  test_support::DevPortLock ports_;
  UpdateServer server_;
  Installation installation_;
};

}  // namespace e2e
