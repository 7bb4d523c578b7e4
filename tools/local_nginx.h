// A local nginx for the download benchmarks.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace bench {

// A free TCP port on 127.0.0.1 (free when asked).
int free_port();

struct NginxSites {
  int port = 0;      // plain HTTP; 0: none
  int tls_port = 0;  // HTTPS with cert and key; 0: none
  std::filesystem::path cert;
  std::filesystem::path key;
  int worker_connections = 256;
};

// nginx in the foreground on 127.0.0.1 with a configuration of its own below prefix, serving root
// on the sites' ports; up (every port accepting) when the constructor returns, which throws
// otherwise. Stopped by the destructor.
class LocalNginx {
 public:
  LocalNginx(const std::filesystem::path& prefix, const std::filesystem::path& root,
             const NginxSites& sites);
  ~LocalNginx();
  LocalNginx(const LocalNginx&) = delete;
  LocalNginx& operator=(const LocalNginx&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace bench
