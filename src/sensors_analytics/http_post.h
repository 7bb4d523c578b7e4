// One form POST to the collector.
#pragma once

#include <string>

namespace sensors_analytics {

// Posts a form-encoded body; the HTTP status of the answer, or 0 when none came.
long PostForm(const std::string& url, const std::string& body);

}  // namespace sensors_analytics
