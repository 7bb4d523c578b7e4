// Download benchmark: CurlDownloader::DownloadFile against `curl -o` of the same URL, served by a
// local nginx (started here with its own configuration on 127.0.0.1), and the peak memory of a
// download of 256 MiB and of 1 GiB. Each download runs in a child process of its own so that its
// time and peak resident size are its alone (wait4). Not a test; run by hand:
//   download_bench [--work DIR] [--runs N]
// Goal: time of DownloadFile <= 1.1 x time of curl for the 1 GiB file. The files (about 2.3 GiB)
// go into a fresh folder below DIR (default: the temporary folder) that is removed at the end.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tq_common/curl/curl_downloader_new.h"
#include "tq_common/other/logger.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs body in a child process; its exit status, wall time and peak resident size.
template <typename Body>
Measure in_child(Body body) {
  Measure m;
  double start = now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) _exit(body());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = now() - start;
  m.peak_kib = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

void write_file(const fs::path& path, int64_t bytes) {
  std::vector<char> block(kMiB);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + 3) % 251);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int64_t written = 0; written < bytes; written += kMiB) {
    block[0] = static_cast<char>(written / kMiB);
    out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(kMiB, bytes - written)));
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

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

// nginx in the foreground with a configuration of its own; stopped by the destructor.
class Nginx {
 public:
  Nginx(const fs::path& prefix, const fs::path& root, int port) {
    fs::create_directories(prefix / "logs");
    fs::path conf = prefix / "nginx.conf";
    std::ofstream(conf) << "worker_processes 1;\n"
                        << "user root;\n"
                        << "pid " << (prefix / "nginx.pid").string() << ";\n"
                        << "error_log " << (prefix / "logs/error.log").string() << ";\n"
                        << "events { worker_connections 64; }\n"
                        << "http {\n"
                        << "  access_log off;\n"
                        << "  sendfile on;\n"
                        << "  client_body_temp_path " << (prefix / "tmp").string() << ";\n"
                        << "  proxy_temp_path " << (prefix / "tmp").string() << ";\n"
                        << "  fastcgi_temp_path " << (prefix / "tmp").string() << ";\n"
                        << "  uwsgi_temp_path " << (prefix / "tmp").string() << ";\n"
                        << "  scgi_temp_path " << (prefix / "tmp").string() << ";\n"
                        << "  server { listen 127.0.0.1:" << port << "; root " << root.string()
                        << "; }\n"
                        << "}\n";
    std::string conf_text = conf.string();
    std::string prefix_text = prefix.string() + "/";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setpgid(0, 0);
      execl("/usr/sbin/nginx", "nginx", "-p", prefix_text.c_str(), "-c", conf_text.c_str(), "-g",
            "daemon off;", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);
    for (int i = 0; i < 100 && !accepts(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!accepts(port)) throw std::runtime_error("nginx did not start; see " + prefix.string());
  }
  ~Nginx() {
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

// A finished download must have the source's size.
Measure checked(Measure m, const fs::path& target, const fs::path& source) {
  std::error_code error;
  if (m.status == 0 && fs::file_size(target, error) != fs::file_size(source)) m.status = 3;
  return m;
}

Measure ours(const std::string& url, const fs::path& target, const fs::path& source) {
  fs::remove(target);
  fs::remove(target.string() + ".part");
  return checked(in_child([&] {
    CurlDownloader downloader;
    int result = downloader.DownloadFile(url.c_str(), target.wstring().c_str(), nullptr, nullptr);
    return result == 0 ? 0 : 1;
  }), target, source);
}

Measure curl_tool(const std::string& url, const fs::path& target, const fs::path& source) {
  fs::remove(target);
  return checked(in_child([&] {
    execlp("curl", "curl", "-s", "-f", "-o", target.c_str(), url.c_str(), static_cast<char*>(nullptr));
    return 127;
  }), target, source);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = fs::temp_directory_path();
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--work") == 0) parent = argv[i + 1];
    if (strcmp(argv[i], "--runs") == 0) runs = std::max(1, atoi(argv[i + 1]));
  }
  std::string pattern = (parent / "karvo-download-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("download_bench: mkdtemp");
    return 1;
  }
  const fs::path work = pattern;
  struct Cleanup {  // the gigabytes go away however the run ends
    fs::path work;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(work, ignored);
    }
  } cleanup{work};
  try {
    fs::create_directories(work / "www");
    fs::create_directories(work / "out");
    fs::create_directories(work / "log");
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    Logger logger(L"bench", (work / "log" / "bench_log").wstring().c_str());
    g_logger = &logger;

    printf("writing test files into %s\n", (work / "www").c_str());
    write_file(work / "www" / "256m.bin", 256 * kMiB);
    write_file(work / "www" / "1g.bin", 1024 * kMiB);
    int port = free_port();
    Nginx nginx(work / "nginx", work / "www", port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    // Peak memory of DownloadFile for both sizes (and of curl, for comparison).
    for (const char* name : {"256m.bin", "1g.bin"}) {
      Measure m = ours(base + name, work / "out" / name, work / "www" / name);
      Measure c = curl_tool(base + name, work / "out" / name, work / "www" / name);
      printf("%-9s DownloadFile peak RSS %6ld KiB (status %d); curl peak RSS %6ld KiB (status %d)\n",
             name, m.peak_kib, m.status, c.peak_kib, c.status);
    }

    // Time of the 1 GiB download, best of runs, the two taking turns at going first.
    double best_ours = 1e9, best_curl = 1e9;
    for (int i = 0; i < runs; ++i) {
      Measure m, c;
      if (i % 2 == 0) {
        m = ours(base + "1g.bin", work / "out" / "1g.bin", work / "www" / "1g.bin");
        c = curl_tool(base + "1g.bin", work / "out" / "1g.bin", work / "www" / "1g.bin");
      } else {
        c = curl_tool(base + "1g.bin", work / "out" / "1g.bin", work / "www" / "1g.bin");
        m = ours(base + "1g.bin", work / "out" / "1g.bin", work / "www" / "1g.bin");
      }
      if (m.status != 0 || c.status != 0) {
        fprintf(stderr, "a download failed (DownloadFile %d, curl %d)\n", m.status, c.status);
        return 1;
      }
      printf("run %d: DownloadFile %.3f s, curl %.3f s\n", i + 1, m.seconds, c.seconds);
      best_ours = std::min(best_ours, m.seconds);
      best_curl = std::min(best_curl, c.seconds);
    }
    double ratio = best_ours / best_curl;
    printf("1 GiB: DownloadFile %.3f s (%.0f MiB/s), curl %.3f s; ratio %.3f (goal <= 1.1): %s\n",
           best_ours, 1024 / best_ours, best_curl, ratio, ratio <= 1.1 ? "met" : "NOT met");
    g_logger = nullptr;
    return ratio <= 1.1 ? 0 : 2;
  } catch (const std::exception& error) {
    fprintf(stderr, "download_bench: %s\n", error.what());
    return 1;
  }
}
