// The transfer rules every libcurl request of the program follows.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace platform {

// curl_global_init, once per process, safe from any thread.
void curl_global_once();

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A new easy handle with the policy applied; null when libcurl cannot make one or refuses a rule.
CurlEasy curl_easy_with_policy();

// Only http and https (also for redirects), 10 s to connect, a transfer below 1 byte/s for 30 s
// ends, certificate and host name verified against the build's trust store (its CA file alone, or
// the system's store when the build names none), no signals. False when libcurl refused any of these: the request must not run.
bool apply_curl_policy(CURL* handle);

}  // namespace platform
