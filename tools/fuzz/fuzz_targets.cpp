#include "fuzz_targets.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fuzz {

const std::vector<Target>& all_targets() {
  static const std::vector<Target> targets = {
      {"update_list", update_list}, {"zip_archive", zip_archive}, {"ini_file", ini_file},
      {"command_line", command_line}, {"pin_dat", pin_dat}, {"staging_file", staging_file},
      {"version_reply", version_reply},
  };
  return targets;
}

const std::string& scratch_dir() {
  // Never freed, so the exit handler that removes the folder can still read it.
  static const std::string* dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "karvo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    auto* made = new std::string(pattern);
    // Removed at a normal exit; a crash leaves it for inspection.
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return made;
  }();
  return *dir;
}

void write_input(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz
