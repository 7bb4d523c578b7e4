// The development build configuration points the two test environments (LaunchMode 1 and 2) and
// the analytics collector at fixed loopback ports. A test that serves one of them holds this lock
// for its whole run, so that tests of other processes (parallel ctest, or another build tree on
// the same machine) never bind the same port at once. The lock is an flock on a file in /tmp.
#pragma once

#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "support/machine_lock.h"

namespace test_support {

// The port of a base URL of the build configuration ("http://127.0.0.1:27801/" gives 27801).
inline int port_of_base(const char* base) {
  const char* colon = std::strrchr(base, ':');
  return colon == nullptr ? 0 : std::atoi(colon + 1);
}

// The fixed ports of the development configuration.
inline int test1_port() { return port_of_base(build_config::kTEST1_API_BASE); }  // LaunchMode 1
inline int test2_port() { return port_of_base(build_config::kTEST2_API_BASE); }  // LaunchMode 2
inline int collector_port() { return port_of_base(build_config::kCOLLECTOR_BASE); }

// Held by tests that serve the fixed development ports, and by tests that start or look for
// processes under the product's names (karvogc.exe, ...), which every process on the machine
// sees. First in the lock order.
class DevPortLock : public MachineLock {
 public:
  DevPortLock() : MachineLock("/tmp/karvo-dev-ports.lock") {}
};

}  // namespace test_support
