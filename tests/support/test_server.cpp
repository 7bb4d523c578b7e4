/*
 * Runs the Python test server as a child process in its own process group and talks to it through
 * a pipe and a file. The constructor builds the command line, forks, and waits on the pipe for the
 * line that gives the port. The server writes its requests to a file in a temporary folder, which
 * Requests parses and ClearRequests empties. Stop ends the whole group and removes that folder,
 * and it serves the destructor as well as the constructor's failure paths.
 */
#include "test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

// Owns both ends of a pipe. An end set to -1 is closed already, so closing early and again in the
// destructor is harmless.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void CloseWrite() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

// Gives the base name shared by the .pem and .key files. The constructor calls it only with TLS
// on, so the empty result is not used there.
std::string cert_base(TlsCert tls) {
  switch (tls) {
    case TlsCert::kLocalhost: return "server";
    case TlsCert::kWrongHost: return "wronghost";
    case TlsCert::kUntrustedCa: return "untrusted";
    case TlsCert::kNone: break;
  }
  return "";
}

// Reads the child's stdout until a line "READY <port>" or the deadline; 0 on failure.
int wait_ready(int fd, int timeout_ms) {
  // One deadline covers the whole wait, so output arriving in small pieces cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string text;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the server ended before it was ready
    // The line may arrive split over several reads, so text is kept until a newline shows up. Only
    // the first line counts: "READY 27801" gives 27801, and any other first line gives 0.
    text.append(buffer, static_cast<size_t>(n));
    size_t line_end = text.find('\n');
    if (line_end != std::string::npos) {
      std::string line = text.substr(0, line_end);
      if (line.rfind("READY ", 0) != 0) return 0;
      return std::atoi(line.c_str() + 6);
    }
  }
}

}  // namespace

std::string test_ca_file(const std::string& name) {
  return std::string(KARVO_TEST_CA_DIR) + "/" + name;
}

// The bytes start 3, 10, 17 and repeat only after 251 positions, so a block that is lost or
// shifted shows up unless the shift is a multiple of 251.
std::string pattern_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

TestServer::TestServer(TestServerOptions options) : tls_(options.tls != TlsCert::kNone) {
  std::string pattern = (std::filesystem::temp_directory_path() / "karvo-server-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  work_dir_ = pattern;
  record_file_ = work_dir_ + "/requests.jsonl";

  std::vector<std::string> args = {"python3", std::string(KARVO_TEST_SERVERS_DIR) + "/test_server.py",
                                   "--port", std::to_string(options.port), "--record", record_file_,
                                   "--exit-with-parent", std::to_string(getpid())};
  if (!options.root.empty()) args.insert(args.end(), {"--root", options.root});
  if (!options.routes_file.empty()) args.insert(args.end(), {"--routes", options.routes_file});
  for (const std::string& module : options.modules) args.insert(args.end(), {"--module", module});
  if (tls_) {
    std::string base = cert_base(options.tls);
    args.insert(args.end(), {"--tls-cert", test_ca_file(base + ".pem"), "--tls-key",
                             test_ca_file(base + ".key")});
  }
  // The pointers refer into the strings of args, so args must not change from here until execvp.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Pipe out;
  pid_ = fork();
  if (pid_ < 0) {
    // The destructor does not run when a constructor throws, so the folder has to be removed here.
    // pid_ is -1, so Stop signals nothing.
    Stop();
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // With a group of its own, the server and its children can be signalled together without
    // hitting the test process.
    setpgid(0, 0);
    dup2(out.write_end, STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
    execvp("python3", argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. The pipe then
    // closes, and wait_ready reports the failure at once.
    _exit(127);
  }
  setpgid(pid_, pid_);  // also from here, so that Stop never races the child's own call
  // While the parent holds a write end, read would never report end of file, and a server that
  // died early would cost the full timeout.
  out.CloseWrite();
  port_ = wait_ready(out.read_end, options.ready_timeout_ms);
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("the test server did not become ready");
  }
}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    // Wait (up to about 2 s) for the server to end without reaping it, so that its process group
    // id cannot be reused before the rest of the group is killed.
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      siginfo_t info{};
      // With WNOHANG, waitid also returns 0 when nothing has ended, so only a matching si_pid
      // shows that the server is done.
      ended = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends a server that did not react to SIGTERM and whatever is left of its group, so the
    // waitpid below does not wait for long.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (!work_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_, ignored);
    // An empty name and a pid_ of -1 make a second Stop do nothing.
    work_dir_.clear();
  }
}

std::string TestServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TestServer::LocalhostUrl(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_) + path;
}

std::vector<Json::Value> TestServer::Requests() const {
  std::vector<Json::Value> records;
  std::ifstream in(record_file_);
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Json::Value record;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // A line that does not parse, such as a record only partly written so far, is left out without
    // an error.
    if (reader->parse(line.data(), line.data() + line.size(), &record, &errors)) {
      records.push_back(record);
    }
  }
  return records;
}

void TestServer::ClearRequests() const {
  std::ofstream(record_file_, std::ios::trunc);
}

}  // namespace test_support
