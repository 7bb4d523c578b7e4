// Download benchmark against a local nginx (started here with its own configuration on 127.0.0.1,
// over HTTP and, with the build's test CA, over HTTPS):
//   - 1000 files of 64 KiB one after another through one CurlDownloader, against one `curl`
//     process that fetches the same 1000 URLs (curl -K with a config file), over HTTP and HTTPS;
//   - one 1 GiB file through DownloadFile against `curl -o`, and the peak memory of a download of
//     256 MiB and of 1 GiB.
// Each run is a child process of its own so that its time and peak resident size are its alone
// (wait4); the two sides take turns at going first, and the best of the runs counts.
// Not a test; run by hand:
//   download_bench [--work DIR] [--runs N] [--files N] [--skip-large]
// Goals: 1 GiB in at most 1.05 x the time of curl -o; the 1000 files as close to curl as possible.
// The files (about 2.4 GiB) go into a fresh folder below DIR (default: the temporary folder) that is
// removed at the end.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_config.h"
#include "child_measure.h"
#include "local_nginx.h"
#include "scratch_folder.h"
#include "tq_common/curl/curl_downloader_new.h"
#include "tq_common/other/logger.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

using bench::in_child;
using bench::Measure;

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

// A finished download must have the source's size.
Measure checked(Measure m, const fs::path& target, const fs::path& source) {
  std::error_code error;
  if (m.status == 0 && fs::file_size(target, error) != fs::file_size(source)) m.status = 3;
  return m;
}

// Dirty pages of the run before go to disk first, so that no run pays for another's write-back.
void settle() { sync(); }

Measure ours(const std::string& url, const fs::path& target, const fs::path& source) {
  fs::remove(target);
  fs::remove(target.string() + ".part");
  settle();
  return checked(in_child([&] {
    CurlDownloader downloader;
    int result = downloader.DownloadFile(url.c_str(), target.wstring().c_str(), nullptr, nullptr);
    return result == 0 ? 0 : 1;
  }), target, source);
}

Measure curl_tool(const std::string& url, const fs::path& target, const fs::path& source) {
  fs::remove(target);
  settle();
  return checked(in_child([&] {
    execlp("curl", "curl", "-s", "-f", "-o", target.c_str(), url.c_str(), static_cast<char*>(nullptr));
    return 127;
  }), target, source);
}

// The small files: names, URLs and local targets.
struct FileSet {
  std::vector<std::string> urls;
  std::vector<fs::path> targets;
  std::vector<fs::path> sources;
};

FileSet small_files(const fs::path& www, const fs::path& out, const std::string& base, int count) {
  FileSet set;
  for (int i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "f%04d.bin", i);
    set.urls.push_back(base + "small/" + name);
    set.targets.push_back(out / name);
    set.sources.push_back(www / "small" / name);
  }
  return set;
}

int check_all(const FileSet& set) {
  std::error_code error;
  for (size_t i = 0; i < set.targets.size(); ++i) {
    if (fs::file_size(set.targets[i], error) != fs::file_size(set.sources[i])) return 3;
  }
  return 0;
}

void remove_all_targets(const FileSet& set) {
  for (const fs::path& target : set.targets) {
    fs::remove(target);
    fs::remove(target.string() + ".part");
  }
}

// One CurlDownloader downloads the files one after another.
Measure ours_many(const FileSet& set) {
  remove_all_targets(set);
  settle();
  Measure m = in_child([&] {
    CurlDownloader downloader;
    for (size_t i = 0; i < set.urls.size(); ++i) {
      if (downloader.DownloadFile(set.urls[i].c_str(), set.targets[i].wstring().c_str(), nullptr,
                                  nullptr) != 0) {
        return 1;
      }
    }
    return 0;
  });
  if (m.status == 0) m.status = check_all(set);
  return m;
}

// One curl process fetches every URL of a config file.
Measure curl_many(const FileSet& set, const fs::path& config, const std::string& ca_file) {
  remove_all_targets(set);
  {
    std::ofstream out(config, std::ios::trunc);
    if (!ca_file.empty()) out << "cacert = \"" << ca_file << "\"\n";
    for (size_t i = 0; i < set.urls.size(); ++i) {
      out << "url = \"" << set.urls[i] << "\"\noutput = \"" << set.targets[i].string() << "\"\n";
    }
  }
  settle();
  Measure m = in_child([&] {
    execlp("curl", "curl", "-s", "-f", "-K", config.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  if (m.status == 0) m.status = check_all(set);
  return m;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Best {
  double ours = 1e9;
  double curl = 1e9;
  std::vector<double> ours_runs;
  std::vector<double> curl_runs;
  double ours_median() const { return median(ours_runs); }
  double curl_median() const { return median(curl_runs); }
};

// Best and median of runs for both sides, taking turns at going first; false when a download
// failed.
template <typename Ours, typename Curl>
bool best_of(int runs, const char* label, Ours ours_run, Curl curl_run, Best* best) {
  for (int i = 0; i < runs; ++i) {
    Measure m, c;
    if (i % 2 == 0) {
      m = ours_run();
      c = curl_run();
    } else {
      c = curl_run();
      m = ours_run();
    }
    if (m.status != 0 || c.status != 0) {
      fprintf(stderr, "%s: a download failed (DownloadFile %d, curl %d)\n", label, m.status, c.status);
      return false;
    }
    printf("%s run %d: DownloadFile %.3f s, curl %.3f s\n", label, i + 1, m.seconds, c.seconds);
    fflush(stdout);
    best->ours = std::min(best->ours, m.seconds);
    best->curl = std::min(best->curl, c.seconds);
    best->ours_runs.push_back(m.seconds);
    best->curl_runs.push_back(c.seconds);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = fs::temp_directory_path();
  int runs = 5;
  int file_count = 1000;
  bool large = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--skip-large") == 0) large = false;
    if (i + 1 >= argc) continue;
    if (strcmp(argv[i], "--work") == 0) parent = argv[i + 1];
    if (strcmp(argv[i], "--runs") == 0) runs = std::max(1, atoi(argv[i + 1]));
    if (strcmp(argv[i], "--files") == 0) file_count = std::max(1, atoi(argv[i + 1]));
  }
  try {
    const bench::ScratchFolder scratch(parent, "karvo-download-bench");  // the gigabytes go away
    const fs::path& work = scratch.path();
    fs::create_directories(work / "www");
    fs::create_directories(work / "out");
    fs::create_directories(work / "log");
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    Logger logger(L"bench", (work / "log" / "bench_log").wstring().c_str());
    g_logger = &logger;

    printf("writing test files into %s\n", (work / "www").c_str());
    fs::create_directories(work / "www" / "small");
    fs::create_directories(work / "out" / "small");
    for (int i = 0; i < file_count; ++i) {
      char name[32];
      snprintf(name, sizeof name, "f%04d.bin", i);
      write_file(work / "www" / "small" / name, 64 * 1024);
    }
    if (large) {
      write_file(work / "www" / "256m.bin", 256 * kMiB);
      write_file(work / "www" / "1g.bin", 1024 * kMiB);
    }
    // HTTPS with the build's trust store: the test CA of a development build signs the server's
    // certificate beside it. A build without one measures HTTP only.
    const std::string ca_file = build_config::kHTTPS_CA_FILE;
    const fs::path ca_dir = ca_file.empty() ? fs::path() : fs::path(ca_file).parent_path();
    const bool tls = !ca_file.empty() && fs::exists(ca_dir / "server.pem");
    bench::NginxSites sites;
    sites.port = bench::free_port();
    sites.tls_port = tls ? bench::free_port() : 0;
    sites.cert = ca_dir / "server.pem";
    sites.key = ca_dir / "server.key";
    sites.worker_connections = 64;
    const bench::LocalNginx nginx(work / "nginx", work / "www", sites);
    const std::string base = "http://127.0.0.1:" + std::to_string(sites.port) + "/";
    const std::string tls_base = "https://127.0.0.1:" + std::to_string(sites.tls_port) + "/";

    bool ok = true;
    std::vector<std::string> summary;
    char line[200];
    // Many small files, one after another.
    for (bool secure : {false, true}) {
      if (secure && !tls) continue;
      const char* label = secure ? "HTTPS" : "HTTP";
      FileSet set = small_files(work / "www", work / "out" / "small", secure ? tls_base : base,
                                file_count);
      Best best;
      ok = best_of(runs, label, [&] { return ours_many(set); },
                   [&] { return curl_many(set, work / "curl.cfg", secure ? ca_file : ""); }, &best) &&
           ok;
      snprintf(line, sizeof line,
               "%d x 64 KiB over %-5s: DownloadFile %.3f ms/file, curl -K %.3f ms/file; ratio %.2f "
               "(medians %.3f, %.3f: %.2f)",
               file_count, label, 1000 * best.ours / file_count, 1000 * best.curl / file_count,
               best.ours / best.curl, 1000 * best.ours_median() / file_count,
               1000 * best.curl_median() / file_count, best.ours_median() / best.curl_median());
      summary.push_back(line);
      remove_all_targets(set);
    }

    double large_ratio = 0;
    if (large) {
      // Peak memory of DownloadFile for both sizes (and of curl, for comparison).
      for (const char* name : {"256m.bin", "1g.bin"}) {
        Measure m = ours(base + name, work / "out" / name, work / "www" / name);
        Measure c = curl_tool(base + name, work / "out" / name, work / "www" / name);
        printf("%-9s DownloadFile peak RSS %6ld KiB (status %d); curl peak RSS %6ld KiB (status %d)\n",
               name, m.peak_kib, m.status, c.peak_kib, c.status);
        fs::remove(work / "out" / name);
      }
      const fs::path source = work / "www" / "1g.bin";
      const fs::path target = work / "out" / "1g.bin";
      Best best;
      ok = best_of(runs, "1 GiB", [&] { return ours(base + "1g.bin", target, source); },
                   [&] { return curl_tool(base + "1g.bin", target, source); }, &best) &&
           ok;
      // The median: one lucky run (page cache, write-back) must not decide.
      large_ratio = best.ours_median() / best.curl_median();
      snprintf(line, sizeof line,
               "1 GiB over HTTP: DownloadFile %.3f s (%.0f MiB/s), curl -o %.3f s (medians; best "
               "%.3f, %.3f); ratio %.3f (goal <= 1.05): %s",
               best.ours_median(), 1024 / best.ours_median(), best.curl_median(), best.ours,
               best.curl, large_ratio, large_ratio <= 1.05 ? "met" : "NOT met");
      summary.push_back(line);
    }
    for (const std::string& text : summary) printf("%s\n", text.c_str());
    g_logger = nullptr;
    if (!ok) return 1;
    return large_ratio <= 1.05 ? 0 : 2;
  } catch (const std::exception& error) {
    fprintf(stderr, "download_bench: %s\n", error.what());
    return 1;
  }
}
