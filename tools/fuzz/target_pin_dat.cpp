// pin.dat (and client.ini, config/config.ini left absent) read by the server configuration.
#include <string>

#include "fuzz_targets.h"
#include "tq_common/other/server_config.h"

namespace fuzz {

void pin_dat(const uint8_t* data, size_t size) {
  write_input(scratch_dir() + "/pin.dat", data, size);
  ServerConfig config;
  const std::string& dir = scratch_dir();
  config.LoadFromDir("0", std::wstring(dir.begin(), dir.end()));  // the scratch path is ASCII
}

}  // namespace fuzz
