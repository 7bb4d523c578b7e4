// Sets the reply of the version server module (tests/servers/version_server.py).
#pragma once

#include <string>

#include "support/test_server.h"

namespace test_support {

// Later version queries to the server get body with the given status after delay_ms; a failed
// request fails the current test.
void set_version_reply(const TestServer& server, const std::string& body, int status = 200,
                       int delay_ms = 0);

}  // namespace test_support
