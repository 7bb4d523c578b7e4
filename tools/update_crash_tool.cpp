// Crash-safety check of a real update with as many kill points as wanted (the test runs one round
// of 20):
//   update_crash_tool [--rounds R] [--kills N] [--files N] [--seed S] [--work DIR]
// Each round updates a fresh installation, killing the runner N times (default 20) before a last
// run, so that the kills of every round spread over the whole update. Each kill point is printed;
// every file found partial, foreign or missing is printed as a violation. Exit status 0 when none
// was found and the last run of every round finished the update.
// The installation and the served files go into a fresh folder below DIR (default: the temporary
// folder), removed at the end.
#include <stdlib.h>
#include <string.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "support/update_crash_check.h"

int main(int argc, char** argv) {
  test_support::CrashCheckOptions options;
  options.runner = KARVO_UPDATE_RUNNER;
  options.seed = std::random_device()();
  int rounds = 10;
  std::filesystem::path parent = std::filesystem::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--rounds") == 0) rounds = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--kills") == 0) options.kills = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--files") == 0) options.files = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--seed") == 0) {
      options.seed = static_cast<unsigned>(strtoul(argv[i + 1], nullptr, 10));
    }
    if (strcmp(argv[i], "--work") == 0) parent = argv[i + 1];
  }

  int failed_rounds = 0;
  size_t violations = 0;
  for (int round = 1; round <= rounds; ++round, ++options.seed) {
    std::string pattern = (parent / "karvo-update-crash-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      perror("update_crash_tool: mkdtemp");
      return 1;
    }
    options.work = pattern;
    std::printf("round %d: seed %u, %d files, %d kills\n", round, options.seed, options.files,
                options.kills);
    const test_support::CrashCheckResult result = test_support::run_crash_check(options);
    for (const std::string& line : result.kill_points) std::printf("  %s\n", line.c_str());
    for (const std::string& line : result.violations) std::printf("  VIOLATION %s\n", line.c_str());
    if (!result.error.empty()) std::printf("  ERROR %s\n", result.error.c_str());
    violations += result.violations.size();
    failed_rounds += !result.error.empty() || !result.violations.empty() || !result.finished;
    std::error_code ignored;
    std::filesystem::remove_all(options.work, ignored);
  }
  std::printf("%d rounds, %d kill points: %zu violations, %d rounds failed\n", rounds,
              rounds * options.kills, violations, failed_rounds);
  return failed_rounds == 0 ? 0 : 1;
}
