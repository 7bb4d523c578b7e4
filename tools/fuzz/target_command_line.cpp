// A command line as the launcher reads it at start-up: split by the Windows rules, the first
// argument unscrambled with the payload key and read as the update copy's payload.
#include <string>

#include "fuzz_targets.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/znkarvo_core.h"

namespace fuzz {

void command_line(const uint8_t* data, size_t size) {
  const std::string& dir = scratch_dir();
  CoreWrapper core(nullptr, std::wstring(dir.begin(), dir.end()));  // the scratch path is ASCII
  core.command_line =
      tq_common::other_helper::utf8_to_wide(std::string(reinterpret_cast<const char*>(data), size));
  core.ParseCmd();
}

}  // namespace fuzz
