/*
 * Posts a test's chosen reply body to the server's control address with libcurl; status and delay
 * travel in the query, so the body stays raw.
 */
#include "support/version_reply.h"

#include <gtest/gtest.h>

#include "platform/curl_policy.h"

namespace test_support {
namespace {

// Reports the whole block as taken, because libcurl fails the transfer on a smaller count.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

void set_version_reply(const TestServer& server, const std::string& body, int status,
                       int delay_ms) {
  platform::CurlEasy curl = platform::curl_easy_with_policy();
  const std::string url = server.Url("/__version/reply?status=" + std::to_string(status) +
                                     "&delay_ms=" + std::to_string(delay_ms));
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
  // The explicit length lets body hold zero bytes; libcurl keeps only the pointer to it.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
  long code = 0;
  EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_OK) << url;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
  EXPECT_EQ(code, 200) << url;
}

}  // namespace test_support
