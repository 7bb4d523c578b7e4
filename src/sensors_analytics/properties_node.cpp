/*
 * Collects event properties in one JSON object; setting a name again replaces its earlier value,
 * whatever the type.
 */
#include "sensors_analytics/sensors_analytics.h"

namespace sensors_analytics {

PropertiesNode::PropertiesNode() : values_(Json::objectValue) {}

void PropertiesNode::SetString(const std::string& name, const std::string& value) {
  values_[name] = value;
}

void PropertiesNode::SetNumber(const std::string& name, int32_t value) {
  values_[name] = Json::Int(value);
}

}  // namespace sensors_analytics
