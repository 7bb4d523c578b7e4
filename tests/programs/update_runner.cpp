// Runs one whole update of an installation folder, as the launcher's dialog does:
//   update_runner INSTALL_DIR LIST_URL
// InitConfigInDir with an empty start configuration, then StartUpdate on the list and a wait for
// the worker. Records go to INSTALL_DIR/wr_log/. Exit status: 0 installed (1003), 1 failed (1001
// or no outcome), 2 nothing to update (StartUpdate false), 3 wrong arguments.
#include <cstdio>
#include <filesystem>
#include <string>

#include <boost/thread.hpp>

#include "launcher_core/launcher_core.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

namespace {

class RunnerCore : public LauncherCoreWrapper {
 public:
  void OnUpdateEvent(int code, int64_t, int64_t, int64_t) override { last_event = code; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_runner INSTALL_DIR LIST_URL\n");
    return 3;
  }
  const std::wstring dir = tq_common::other_helper::ansi_to_wide(argv[1]);
  std::error_code ignored;
  std::filesystem::create_directories(std::string(argv[1]) + "/wr_log", ignored);
  Logger logger(L"update_runner", (dir + L"/wr_log/update_runner_log").c_str());
  logger.SetLevelValue(LOG_LEVEL_ALL);
  g_logger = &logger;

  RunnerCore core;
  core.InitConfigInDir("{}", dir);
  core.xml_url = argv[2];
  if (!core.StartUpdate()) return 2;
  core.update_thread->join();
  return core.last_event == kEventFinished ? 0 : 1;
}
