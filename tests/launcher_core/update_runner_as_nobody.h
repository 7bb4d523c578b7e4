// An update run of the real engine (the update_runner program) as the user nobody, for tests of
// what an installation folder's permissions allow. Include only in tests that use the runner.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "programs/test_process.h"

namespace update_test_kit {

constexpr uid_t kNobody = 65534;

// The runner's wait status for an update of app from the list at list_url; a hang is killed
// after two minutes.
inline int run_update_as_nobody(const std::filesystem::path& app, const std::string& list_url) {
  test_programs::Child runner(
      "/usr/bin/timeout",
      {"timeout", "-s", "KILL", "120", "setpriv", "--reuid=" + std::to_string(kNobody),
       "--regid=" + std::to_string(kNobody), "--clear-groups", KARVO_UPDATE_RUNNER, app.string(),
       list_url});
  return runner.Wait();
}

}  // namespace update_test_kit
