// The analytics staging file read back at start-up.
#include <string>

#include "fuzz_targets.h"
#include "sensors_analytics/staging_file.h"

namespace fuzz {

void staging_file(const uint8_t* data, size_t size) {
  const std::string path = scratch_dir() + "/staging_file";
  write_input(path, data, size);
  sensors_analytics::LoadStagedEvents(path);
}

}  // namespace fuzz
