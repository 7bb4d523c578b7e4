/*
 * Fetches a path of the test server with a blocking curl GET and parses the reply as JSON once the
 * whole body has been collected.
 */
#include "support/server_json.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/curl_policy.h"

namespace test_support {

namespace {

// curl may call this several times for one body. Returning anything but the full byte count makes
// it abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

Json::Value fetch_json(const TestServer& server, const std::string& path) {
  platform::CurlEasy curl = platform::curl_easy_with_policy();
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, server.Url(path).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // EXPECT does not return, so parsing still runs after a failed transfer, and jsoncpp throws if
  // the body is empty.
  EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_OK) << path;
  Json::Value value;
  std::istringstream(body) >> value;
  return value;
}

}  // namespace test_support
