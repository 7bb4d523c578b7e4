#include "platform/curl_policy.h"

#include <mutex>

#include "build_config.h"

namespace platform {

void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy curl_easy_with_policy() {
  curl_global_once();
  CurlEasy handle(curl_easy_init());
  if (handle && !apply_curl_policy(handle.get())) handle.reset();
  return handle;
}

bool apply_curl_policy(CURL* handle) {
  CURLcode refused = CURLE_OK;
  auto set = [&refused](CURLcode code) {
    if (code != CURLE_OK) refused = code;
  };
  set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L));
  set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L));
  set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  if (build_config::kHTTPS_CA_FILE[0] != '\0') {
    // The build's CA file is the only trust anchor: libcurl's built-in CA folder is not searched.
    set(curl_easy_setopt(handle, CURLOPT_CAINFO, build_config::kHTTPS_CA_FILE));
    set(curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr));
  }
  return refused == CURLE_OK;
}

}  // namespace platform
