// A command line as the update copy reads it: split by the Windows rules, the first argument
// unscrambled with the payload key and parsed as JSON.
#include <string>
#include <vector>

#include <json/json.h>

#include "fuzz_targets.h"
#include "platform/command_line.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/text_helper.h"

namespace fuzz {

void command_line(const uint8_t* data, size_t size) {
  using namespace tq_common::other_helper;
  const std::wstring text = utf8_to_wide(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<std::wstring> argv = platform::split_command_line(text);
  if (argv.empty()) return;
  const std::string hex = wide_to_ansi(argv[0].c_str());
  const std::string& key = tq_common::constants::payload_key;
  const std::string payload = rc4_hex_decrypt(hex.c_str(), static_cast<int>(hex.size()),
                                              key.c_str(), static_cast<int>(key.size()));
  Json::Value root;
  Json::Reader reader;
  reader.parse(payload, root, true);
}

}  // namespace fuzz
