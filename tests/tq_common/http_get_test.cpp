#include "tq_common/other/http_get.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_server.h"

using tq_common::other_helper::http_get;
using test_support::TestServer;
using test_support::TestServerOptions;
using test_support::TlsCert;

namespace {

// Still present after a call, this text proves that http_get did not write to the body; a
// completed transfer with no content leaves "" instead.
const char kUntouched[] = "untouched";

// Keeps the recorded order of the lines, so that comparing two results also compares the order in
// which headers were sent.
std::vector<std::string> header_lines(const Json::Value& record) {
  std::vector<std::string> lines;
  for (const Json::Value& line : record["header_lines"]) lines.push_back(line.asString());
  return lines;
}

class HttpGetTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so dir can already be written to. The two
  // routes add an empty answer and a JSON answer to the plain file.
  HttpGetTest() {
    dir.Write("files/list.xml", "<Files/>");
    dir.Write("routes.json", R"({"routes": [
      {"path": "/empty", "body": ""},
      {"path": "/version", "headers": {"Content-Type": "application/json"},
       "body_json": {"retData": {"version": "4.7.0.6"}}}]})");
  }
  // Returns a fresh copy, so a test may set a certificate or modules on it without touching other
  // tests.
  TestServerOptions Options() const {
    TestServerOptions options;
    options.root = (dir / "files").string();
    options.routes_file = (dir / "routes.json").string();
    return options;
  }

  test_support::TempDir dir;
  // GoogleTest builds a new fixture for each test, so the body starts as kUntouched every time.
  std::string body = kUntouched;
};

TEST_F(HttpGetTest, ReturnsTheBodyAndItsLength) {
  TestServer server(Options());
  // "<Files/>" is 8 bytes long; the same 8 is expected wherever this file is fetched.
  EXPECT_EQ(http_get(server.Url("/list.xml").c_str(), "", &body, 5), 8u);
  EXPECT_EQ(body, "<Files/>");
  // The server writes body_json without blanks, so the expected text has none. The query in the
  // URL does not keep the route from matching.
  const std::string version = R"({"retData":{"version":"4.7.0.6"}})";
  EXPECT_EQ(http_get(server.Url("/version?channel=1").c_str(), "", &body, 5), version.size());
  EXPECT_EQ(body, version);
}

// The header text is cut at every CR and LF; each non-empty piece is sent once, unchanged.
TEST_F(HttpGetTest, SendsExactlyTheNonEmptyHeaderLines) {
  struct Case {
    std::string headers;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\r\n\r\n", {}},
      {"X-Sign: abc\r\n", {"X-Sign: abc"}},
      {"X-Sign: abc\r\nX-Version:  4.7.0.5\r\n", {"X-Sign: abc", "X-Version:  4.7.0.5"}},
      {"X-A: 1\n\nX-B: 2\rX-C: 3", {"X-A: 1", "X-B: 2", "X-C: 3"}},
      // A line with an empty value is sent too, as the name and a colon.
      {"pingCode:\r\nreqChannel:3", {"pingCode:", "reqChannel:3"}},
      {"X-A:1\r\nX-Blank: \t\r\nX-B:2\r\n", {"X-A:1", "X-Blank:", "X-B:2"}},
  };
  TestServer server(Options());
  std::string url = server.Url("/list.xml");
  ASSERT_GT(http_get(url.c_str(), "", &body, 5), 0u);
  const std::vector<std::string> plain = header_lines(server.Requests().at(0));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    server.ClearRequests();
    ASSERT_EQ(http_get(url.c_str(), c.headers, &body, 5), 8u);
    std::vector<Json::Value> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> expected = plain;
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(header_lines(requests[0]), expected);
  }
}

// The status is not examined: an error page is a body like any other.
TEST_F(HttpGetTest, ReturnsErrorPages) {
  TestServer server(Options());
  for (const std::string path : {"/__status/404", "/__status/500", "/missing.xml"}) {
    SCOPED_TRACE(path);
    std::string page;
    size_t length = http_get(server.Url(path).c_str(), "", &page, 5);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(length, page.size());
    // /missing.xml has no route and no file, so it gets the server's own 404 page and shares the
    // heading of /__status/404.
    EXPECT_NE(page.find(path == "/__status/500" ? "<h1>500" : "<h1>404"), std::string::npos) << page;
  }
}

TEST_F(HttpGetTest, EmptyBodyGivesZero) {
  TestServer server(Options());
  EXPECT_EQ(http_get(server.Url("/empty").c_str(), "", &body, 5), 0u);
  EXPECT_EQ(body, "");  // a completed transfer hands over its (empty) body
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpGetTest, RedirectIsNotFollowed) {
  TestServer server(Options());
  std::string to = server.Url("/list.xml");
  // A 302 without a body completes like any other answer, so the body becomes empty rather than
  // staying untouched. The 301 carries "moved" and returns its 5 bytes.
  EXPECT_EQ(http_get(server.Url("/__redirect/302?to=" + to).c_str(), "", &body, 5), 0u);
  EXPECT_EQ(body, "");
  EXPECT_EQ(http_get(server.Url("/__redirect/301?body=moved&to=" + to).c_str(), "", &body, 5), 5u);
  EXPECT_EQ(body, "moved");
  std::vector<Json::Value> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);  // /list.xml was never asked for
  EXPECT_EQ(requests[0]["path"].asString(), "/__redirect/302");
  EXPECT_EQ(requests[1]["path"].asString(), "/__redirect/301");
}

TEST_F(HttpGetTest, FailuresLeaveTheBodyUntouched) {
  TestServer server(Options());
  const std::string closed_port = "http://127.0.0.1:1/list.xml";
  // The file URL names something that exists on many systems, so a client that accepted that
  // scheme would return its content. One body serves all four URLs, so a write by any of them
  // would show.
  for (const std::string& url : {std::string("file:///etc/hostname"), closed_port,
                                 std::string("ftp://127.0.0.1:1/x"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(http_get(url.c_str(), "", &body, 5), 0u);
    EXPECT_EQ(body, kUntouched);
  }
}

TEST_F(HttpGetTest, ServerThatDoesNotAnswerTimesOut) {
  TestServer server(Options());
  // The steady clock does not jump when the system time is set, so the measured span can be relied
  // on.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http_get(server.Url("/__stall").c_str(), "", &body, 1), 0u);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(body, kUntouched);
  // The limit is 1 second. The lower bound shows that the call really waited, with some tolerance
  // for timers, and the wide upper bound leaves room for a slow machine.
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 10.0);
  // The request did arrive, so the 0 comes from the missing answer and not from a failed
  // connection; it was also not sent again.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The development build trusts the test CA; a certificate for another host, or one from another
// CA, fails the request.
TEST_F(HttpGetTest, HttpsVerifiesCertificateAndHost) {
  struct Case {
    TlsCert cert;
    bool succeeds;
  };
  for (const Case& c : {Case{TlsCert::kLocalhost, true}, Case{TlsCert::kWrongHost, false},
                        Case{TlsCert::kUntrustedCa, false}}) {
    // The certificate is fixed when a server starts, so each case needs its own server.
    TestServerOptions options = Options();
    options.tls = c.cert;
    TestServer server(options);
    // The good certificate has to hold for both forms of the URL, and the bad ones have to fail
    // for both.
    for (const std::string& url : {server.Url("/list.xml"), server.LocalhostUrl("/list.xml")}) {
      SCOPED_TRACE(url);
      std::string received = kUntouched;
      EXPECT_EQ(http_get(url.c_str(), "", &received, 5), c.succeeds ? 8u : 0u);
      EXPECT_EQ(received, c.succeeds ? "<Files/>" : kUntouched);
    }
  }
}

// A body is taken up to the bound, announced or not; one byte more fails the transfer.
TEST_F(HttpGetTest, BodyOverTheBoundFails) {
  struct Case {
    size_t size;
    bool announced;
  };
  const size_t bound = tq_common::other_helper::kHttpGetMaxBodyBytes;
  TestServerOptions options = Options();
  options.modules = {"download_faults"};
  TestServer server(options);
  // The bound itself and one byte more, each with and without an announced length. When no length
  // is announced, the excess can only be noticed while the bytes arrive.
  for (const Case& c : {Case{bound, true}, Case{bound, false}, Case{bound + 1, true},
                        Case{bound + 1, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + (c.announced ? " with length" : " without length"));
    std::string received = kUntouched;
    const std::string url = server.Url("/__dl/big/" + std::to_string(c.size) +
                                       (c.announced ? "?length=1" : "?length=0"));
    const bool fits = c.size <= bound;
    // 60 seconds instead of 5, because these bodies are as large as the bound allows.
    EXPECT_EQ(http_get(url.c_str(), "", &received, 60), fits ? c.size : 0u);
    if (fits) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both large bodies.
      EXPECT_TRUE(received == test_support::pattern_bytes(c.size));
    } else {
      EXPECT_EQ(received, kUntouched);
    }
  }
}

}  // namespace
