/*
 * Runs a private nginx as a child process for as long as a LocalNginx object lives. The
 * constructor writes a configuration below the prefix, starts nginx in a process group of its own
 * and polls the loopback ports until they accept. The destructor signals that group and reaps the
 * child. Callers pick a port with free_port first and put it into NginxSites, since the
 * configuration and the polling both read it from there.
 */
#include "local_nginx.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace bench {

namespace {

// Probes with a bare TCP connect and closes at once, so for the TLS port it shows a listener, not
// a working handshake.
bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// A port of 0 counts as up: with port 0 and tls_port 8443 only 8443 is probed.
bool sites_up(const NginxSites& sites) {
  return (sites.port == 0 || accepts(sites.port)) &&
         (sites.tls_port == 0 || accepts(sites.tls_port));
}

void write_config(const fs::path& conf, const fs::path& prefix, const fs::path& root,
                  const NginxSites& sites) {
  std::ofstream out(conf);
  out << "worker_processes 1;\n"
      << "user root;\n"
      << "pid " << (prefix / "nginx.pid").string() << ";\n"
      << "error_log " << (prefix / "logs/error.log").string() << ";\n"
      << "events { worker_connections " << sites.worker_connections << "; }\n"
      << "http {\n"
      << "  access_log off;\n"
      << "  sendfile on;\n"
      << "  keepalive_requests 100000;\n"
      << "  client_body_temp_path " << (prefix / "tmp").string() << ";\n"
      << "  proxy_temp_path " << (prefix / "tmp").string() << ";\n"
      << "  fastcgi_temp_path " << (prefix / "tmp").string() << ";\n"
      << "  uwsgi_temp_path " << (prefix / "tmp").string() << ";\n"
      << "  scgi_temp_path " << (prefix / "tmp").string() << ";\n";
  if (sites.port != 0) {
    out << "  server { listen 127.0.0.1:" << sites.port << "; root " << root.string() << "; }\n";
  }
  if (sites.tls_port != 0) {
    out << "  server { listen 127.0.0.1:" << sites.tls_port << " ssl; root " << root.string()
        << ";\n"
        << "    ssl_certificate " << sites.cert.string() << ";\n"
        << "    ssl_certificate_key " << sites.key.string() << ";\n"
        << "  }\n";
  }
  // The stream is flushed and closed on return, so the file is complete before the constructor
  // forks.
  out << "}\n";
}

}  // namespace

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address still has port 0 here, which lets the kernel choose; getsockname then reads back
  // the number it chose.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

LocalNginx::LocalNginx(const fs::path& prefix, const fs::path& root, const NginxSites& sites) {
  fs::create_directories(prefix / "logs");
  const fs::path conf = prefix / "nginx.conf";
  write_config(conf, prefix, root, sites);
  const std::string conf_text = conf.string();
  const std::string prefix_text = prefix.string() + "/";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    execl("/usr/sbin/nginx", "nginx", "-p", prefix_text.c_str(), "-c", conf_text.c_str(), "-g",
          "daemon off;", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves the parent's exit handlers and copied stream
    // buffers alone.
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever of them runs first, and the
  // destructor can signal it.
  setpgid(pid_, pid_);
  // At most 100 waits of 50 ms, about 5 seconds plus the probes.
  for (int i = 0; i < 100 && !sites_up(sites); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!sites_up(sites)) throw std::runtime_error("nginx did not start; see " + prefix.string());
}

LocalNginx::~LocalNginx() {
  // The negative pid addresses the whole group, so the workers get the signal along with the
  // master.
  kill(-pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace bench
