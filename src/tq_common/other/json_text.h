// Reading JSON text from outside input.
#pragma once

#include <string>

#include <json/value.h>

namespace tq_common {
namespace other_helper {

// Parses text with the JSON reader (comments allowed) into root. False when the text is not JSON,
// also when it nests deeper than the reader's limit (where the reader throws).
bool parse_json_text(const std::string& text, Json::Value& root);

}  // namespace other_helper
}  // namespace tq_common
