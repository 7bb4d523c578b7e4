// Zip extraction of an archive into a fresh folder of the scratch area.
#include <filesystem>
#include <string>

#include "fuzz_targets.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/unzip_helper.h"

namespace fuzz {

void zip_archive(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path zip = fs::path(scratch_dir()) / "input.zip";
  const fs::path dest = fs::path(scratch_dir()) / "unzipped";
  std::error_code ignored;
  fs::remove_all(dest, ignored);
  write_input(zip.string(), data, size);

  UnzipHelper helper;
  helper.UnzipAll(tq_common::other_helper::utf8_to_wide(zip.string()).c_str(),
                  tq_common::other_helper::utf8_to_wide(dest.string()).c_str());
}

}  // namespace fuzz
