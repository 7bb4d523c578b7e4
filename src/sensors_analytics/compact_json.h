// JSON text on one line, with UTF-8 kept as it is.
#pragma once

#include <string>

#include <json/value.h>

namespace sensors_analytics {

std::string CompactJson(const Json::Value& value);

}  // namespace sensors_analytics
