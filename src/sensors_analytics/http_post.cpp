/*
 * Sends one blocking POST on a fresh curl handle, folding setup and transfer failures into the
 * result 0.
 */
#include "sensors_analytics/http_post.h"

#include "platform/curl_policy.h"

namespace sensors_analytics {

namespace {

// Claims the full size, because libcurl aborts the transfer when a callback reports less; without
// a callback the answer would go to stdout.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

constexpr long kPostTimeoutSeconds = 30;

}  // namespace

long PostForm(const std::string& url, const std::string& body) {
  platform::CurlEasy curl = platform::curl_easy_with_policy();
  if (!curl) return 0;
  platform::CurlSlist headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  // curl keeps only the pointer, so body must outlive the transfer; the explicit size below spares
  // it from looking for a NUL.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kPostTimeoutSeconds);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace sensors_analytics
