/*
 * Serialises a value through jsoncpp's stream writer, set to use no indentation and leave
 * non-ASCII text unescaped.
 */
#include "sensors_analytics/compact_json.h"

#include <json/writer.h>

namespace sensors_analytics {

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace sensors_analytics
