// The collector's request form: data_list = Base64 of the gzip of the JSON array of events, gzip=1.
#pragma once

#include <deque>
#include <string>

#include <json/value.h>

namespace sensors_analytics {

std::string Gzip(const std::string& bytes);
std::string Base64Encode(const std::string& bytes);
std::string FormEncode(const std::string& text);

// The form-encoded body that carries the events.
std::string CollectorForm(const std::deque<Json::Value>& events);

}  // namespace sensors_analytics
