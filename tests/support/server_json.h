// GET of a test server's path, answered with JSON.
#pragma once

#include <string>

#include <json/json.h>

#include "support/test_server.h"

namespace test_support {

// The parsed JSON body of GET <path> on the server; a failed request fails the current test.
Json::Value fetch_json(const TestServer& server, const std::string& path);

}  // namespace test_support
