// The update list reader: both sections, then the pruning and digest comparison on an empty
// installation folder of the scratch area (edition "2" skips the drive-root clean-up, which would
// act outside it).
#include <filesystem>
#include <string>

#include "fuzz_targets.h"
#include "launcher_core/launcher_core.h"
#include "tq_common/other/text_helper.h"

namespace fuzz {

void update_list(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path dir = std::filesystem::path(scratch_dir()) / "install";
  std::filesystem::create_directories(dir / "config");

  LauncherCoreWrapper engine;
  engine.exe_dir = tq_common::other_helper::utf8_to_wide(dir.string());
  engine.update_dir = engine.exe_dir + L"/update/";
  engine.config_ini_path = engine.exe_dir + L"/config/config.ini";
  engine.product_type = "2";
  engine.BuildUpdateList(xml.c_str());
}

}  // namespace fuzz
