// Crash safety of an update: the update runner (tests/programs/update_runner.cpp) updates an
// installation folder of many files from a local server and is killed with SIGKILL at random
// instants, one run after another, each time started again; a last run goes to its end.
//
// At every kill point each file of the list must be its old or its new content (never partial,
// never missing when it existed before); after the last run every file must have the list's
// digest. Some files exist in an old version before the update, the others are new (some in
// folders that do not exist yet).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct CrashCheckOptions {
  std::string runner;            // path of update_runner
  std::filesystem::path work;    // an empty folder for the served files and the installation
  int files = 120;               // files of the update list
  int kills = 20;                // kill points before the last run
  unsigned seed = 1;             // of the kill instants and the file contents
};

struct CrashCheckResult {
  std::vector<std::string> kill_points;  // what each kill point found, one line each
  std::vector<std::string> violations;   // files found partial, foreign or missing
  bool finished = false;                 // the last run left every file at the list's digest
  std::string error;                     // a setup failure; nothing was checked
};

CrashCheckResult run_crash_check(const CrashCheckOptions& options);

}  // namespace test_support
