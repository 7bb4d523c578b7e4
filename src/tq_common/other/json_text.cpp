/*
 * Turns an exception from the JsonCpp reader into false with a null root, so callers need only
 * test the result.
 */
#include "tq_common/other/json_text.h"

#include <exception>

#include <json/reader.h>

namespace tq_common {
namespace other_helper {

bool parse_json_text(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(text, root, false);
  } catch (const std::exception&) {
    root = Json::Value();
    return false;
  }
}

}  // namespace other_helper
}  // namespace tq_common
