// Crash safety of a real update: the runner is killed with SIGKILL at 20 random instants of one
// run after another. The seed is printed; KARVO_CRASH_SEED repeats a run. More kill points:
// tools/update_crash_tool.
#include <cstdio>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/update_crash_check.h"

namespace {

TEST(UpdateCrashTest, EveryKilledRunLeavesOldOrNewFilesAndTheLastFinishes) {
  test_support::TempDir work;
  test_support::CrashCheckOptions options;
  options.runner = KARVO_UPDATE_RUNNER;
  options.work = work.path();
  options.files = 120;
  options.kills = 20;
  const char* seed = std::getenv("KARVO_CRASH_SEED");
  options.seed = seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                                 : std::random_device()();
  std::printf("seed %u\n", options.seed);

  const test_support::CrashCheckResult result = test_support::run_crash_check(options);

  ASSERT_EQ("", result.error);
  for (const std::string& line : result.kill_points) std::printf("%s\n", line.c_str());
  EXPECT_TRUE(result.violations.empty());
  for (const std::string& violation : result.violations) ADD_FAILURE() << violation;
  EXPECT_TRUE(result.finished);
}

}  // namespace
