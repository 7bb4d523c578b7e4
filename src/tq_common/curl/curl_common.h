// Options every libcurl request of this program shares: http and https only, bounded stalls,
// verified TLS against the build's trust store.
#pragma once

#include <curl/curl.h>

namespace tq_common {
namespace curl_common {

// Runs curl_global_init once per process, safe to call from any thread.
void global_init();

// global_init, then curl_easy_init; null on failure.
CURL* easy_init();

// Sets the shared options on handle; returns CURLE_OK or the first refusal.
CURLcode set_common_options(CURL* handle);

}  // namespace curl_common
}  // namespace tq_common
