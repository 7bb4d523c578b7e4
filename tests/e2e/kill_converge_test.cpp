// Kills at any instant: the real launcher updating an installation (in its dialog, through the
// update copy, or as a first installation through product.zip) is killed with SIGKILL at a random
// instant (the launcher, the copy, or both), then started again until the update is in place and
// no fresh file of the cut-short install is left.
// Each kill point uses a fresh installation. KARVO_KILL_POINTS sets how many (10 by default;
// tools/kill_converge.sh runs more), KARVO_KILL_FILES the data files of the product (24),
// KARVO_KILL_SEED repeats a run.
#include <cstdio>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "e2e/kill_support.h"
#include "e2e/support/e2e_harness.h"
#include "support/dev_port_lock.h"
#include "support/update_copy_lock.h"

namespace {

unsigned from_env(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                          : fallback;
}

TEST(KillConvergeTest, EveryKillPointLeavesWholeFilesAndTheNextStartsFinishTheUpdate) {
  test_support::DevPortLock ports;
  test_support::UpdateCopyLock copy_lock;  // update copies run
  e2e::VirtualDisplay display;
  e2e_kill::KillCheckOptions options;
  options.kill_points = static_cast<int>(from_env("KARVO_KILL_POINTS", 10));
  // A few dozen files keep the run short: each file costs tens of milliseconds.
  options.files = static_cast<int>(from_env("KARVO_KILL_FILES", 24));
  options.seed = from_env("KARVO_KILL_SEED", std::random_device()());
  options.display = &display;
  std::printf("seed %u\n", options.seed);

  const e2e_kill::KillCheckResult result = e2e_kill::run_kill_check(options);

  ASSERT_EQ("", result.error);
  for (const std::string& line : result.lines) std::printf("%s\n", line.c_str());
  for (const std::string& violation : result.violations) ADD_FAILURE() << violation;
  std::printf("%d of %d converged\n", result.converged, result.kill_points);
  EXPECT_EQ(result.kill_points, options.kill_points);
  EXPECT_EQ(result.converged, result.kill_points);
}

}  // namespace
