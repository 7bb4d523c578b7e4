#include "tq_common/other/http_get.h"

#include <curl/curl.h>

#include <utility>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "platform/curl_policy.h"

namespace tq_common {
namespace other_helper {
namespace {

struct Body {
  CURL* handle;
  std::string text;
};

// Appends the block; a body that would grow past the bound ends the transfer (write error).
size_t append_to_body(char* data, size_t size, size_t count, void* body_data) {
  Body* body = static_cast<Body*>(body_data);
  const size_t bytes = size * count;
  if (bytes > kHttpGetMaxBodyBytes - body->text.size()) return 0;
  if (body->text.empty()) {  // room for the announced body at once
    curl_off_t announced = -1;
    if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && static_cast<size_t>(announced) <= kHttpGetMaxBodyBytes) {
      body->text.reserve(static_cast<size_t>(announced));
    }
  }
  body->text.append(data, bytes);
  return bytes;
}

// The line in the form libcurl sends. libcurl takes "Name:" with nothing but blanks after the
// colon as "remove this header"; "Name;" is its form of a header with an empty value.
std::string as_sent(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return line;
  if (line.find_first_not_of(" \t\v\f", colon + 1) != std::string::npos) return line;
  return line.substr(0, colon) + ";";
}

// Each non-empty line of the header text, in order; null when there is none.
platform::CurlSlist header_list(const std::string& headers) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, headers, boost::algorithm::is_any_of("\r\n"));
  platform::CurlSlist list;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    curl_slist* grown = curl_slist_append(list.get(), as_sent(piece).c_str());
    if (grown == nullptr) continue;
    list.release();
    list.reset(grown);
  }
  return list;
}

}  // namespace

size_t http_get(const char* url, const std::string& headers, std::string* body, int timeout_seconds) {
  platform::CurlSlist list;  // outlives the handle that refers to it
  platform::CurlEasy handle = platform::curl_easy_with_policy();
  if (!handle) return 0;

  if (!headers.empty()) {
    list = header_list(headers);
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, list.get());
  }
  Body received{handle.get(), std::string()};
  curl_easy_setopt(handle.get(), CURLOPT_URL, url);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append_to_body);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
  curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(kHttpGetMaxBodyBytes));

  if (curl_easy_perform(handle.get()) != CURLE_OK) return 0;
  const size_t length = received.text.size();
  *body = std::move(received.text);
  return length;
}

}  // namespace other_helper
}  // namespace tq_common
