// Starts the local test server (tests/servers/test_server.py) for one test and stops it again.
//
// The server listens on 127.0.0.1 and answers, besides any routes file and route modules:
//   GET/HEAD /<path>           a file of the root folder (Content-Length, byte ranges with 206)
//   /__status/<code>           that status with a small HTML page
//   /__redirect/<code>?to=URL  that 3xx status with Location: URL, empty body (&body=TEXT: TEXT)
//   /__nolength/<path>         a root file without Content-Length (connection closed at the end)
//   /__stall                   reads the request and never answers
//   /__stall_body/<n>          announces n bytes, sends half of them, then never sends more
//   /__slow/<n>?chunk=C&ms=M   n bytes (the same pattern as pattern_bytes) in chunks of C every M ms
//   GET /__requests            the record of received requests as JSON; /__requests/clear empties it
// Every request except /__requests is recorded: request line, header lines, body. Routes files
// and route modules are described at the top of test_server.py.
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <string>
#include <vector>

namespace test_support {

enum class TlsCert {
  kNone,         // plain HTTP
  kLocalhost,    // certificate for localhost and 127.0.0.1 signed by the test CA (trusted)
  kWrongHost,    // certificate for another host name signed by the test CA
  kUntrustedCa,  // certificate for localhost signed by a second CA that nobody trusts
};

struct TestServerOptions {
  std::string root;                  // folder whose files are served; "" for none
  std::string routes_file;           // JSON routes file (see test_server.py); "" for none
  std::vector<std::string> modules;  // route modules: a path, or a name in tests/servers/
  TlsCert tls = TlsCert::kNone;
  int port = 0;                      // 0 picks a free port
  int ready_timeout_ms = 10000;      // bound for the start
};

class TestServer {
 public:
  // Starts the server and waits until it is ready; throws std::runtime_error on failure.
  explicit TestServer(TestServerOptions options = TestServerOptions());
  ~TestServer();  // Stop()
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by path.
  std::string Url(const std::string& path) const;
  // The same with "localhost" as host (for host-name checks of TLS).
  std::string LocalhostUrl(const std::string& path) const;

  // Every recorded request in arrival order: objects with "method", "target", "path", "query",
  // "request_line", "headers" (array of [name, value], as received), "header_lines" (the raw lines
  // without CR LF), "body" (latin-1 text of the bytes) and "body_base64".
  std::vector<Json::Value> Requests() const;
  void ClearRequests() const;

  // Terminates the server's process group and reaps it; harmless when already stopped.
  void Stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::string record_file_;
  std::string work_dir_;
};

// Path of a file of the generated test CA folder (ca.pem, ...).
std::string test_ca_file(const std::string& name);

// The deterministic bytes that /__slow serves: byte i is (i * 7 + 3) mod 251.
std::string pattern_bytes(size_t count);

}  // namespace test_support
