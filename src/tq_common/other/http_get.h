// One HTTP(S) GET through libcurl's easy interface; the whole response body comes back as bytes.
#pragma once

#include <cstddef>
#include <string>

namespace tq_common {
namespace other_helper {

// The largest body taken: 32 MiB, far above a version reply (well under 1 KiB) or an update list
// (a few hundred bytes per file). A larger body fails the transfer as soon as it is announced or
// received past the bound; it is never held whole.
constexpr size_t kHttpGetMaxBodyBytes = 32 * 1024 * 1024;

// Requests url with the given header lines (separated by CR LF; "" for none; a line with an
// empty value, "Name:", is sent too), limiting the whole transfer to timeout_seconds. On success
// stores the body in *body and returns its length; on any failure (also a body over
// kHttpGetMaxBodyBytes) returns 0 and leaves *body untouched. An empty body also gives 0.
// Redirects are not followed and the HTTP status is not examined. Only http and https URLs are
// fetched.
size_t http_get(const char* url, const std::string& headers, std::string* body, int timeout_seconds);

}  // namespace other_helper
}  // namespace tq_common
