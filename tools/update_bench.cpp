// Update benchmark: a whole StartUpdate run (list, downloads, digests, installation) of 1000 files
// of 64 KiB from a local nginx over HTTPS with the test CA, against one curl process that fetches
// the same 1000 URLs over one connection (curl -K); where the time of the run goes (requests,
// digests, writes, syncs, each measured alone over the same 1000 files); and the worker's peak
// memory for a 100 MiB and a 2 GiB update. Every measure runs in a child process of its own (wait4
// gives its time and peak resident size). Not a test; run by hand:
//   update_bench [--work DIR] [--skip-large]
// Goal: the whole run in at most 3 times curl's time. The files (about 6.5 GiB with the large
// updates) go into a fresh folder below DIR (default: the temporary folder), removed at the end.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/thread.hpp>

#include "child_measure.h"
#include "launcher_core/launcher_core.h"
#include "launcher_core/ordered_installer.h"
#include "local_nginx.h"
#include "platform/copy_file.h"
#include "platform/unique_fd.h"
#include "scratch_folder.h"
#include "tq_common/curl/curl_downloader_new.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/logger.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;
constexpr size_t kFileSize = 64 * 1024;
constexpr int64_t kMiB = 1024 * 1024;

using bench::in_child;
using bench::Measure;
using bench::now;

void write_random(const fs::path& path, int64_t bytes, std::mt19937_64& random) {
  fs::create_directories(path.parent_path());
  std::vector<uint64_t> block(kMiB / 8);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int64_t written = 0; written < bytes; written += kMiB) {
    for (uint64_t& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<int64_t>(kMiB, bytes - written)));
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string md5_text(const fs::path& path) {
  std::wstring md5 = tq_common::other_helper::get_file_md5(path.wstring().c_str());
  return std::string(md5.begin(), md5.end());
}

// Serves names (below www) in one list; returns its URL.
std::string serve_list(const fs::path& www, const std::string& list_name,
                       const std::vector<std::string>& names, const std::string& base) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><Product>\n";
  for (const std::string& name : names) {
    xml += "<File><N>" + name + "</N><M>" + md5_text(www / name) + "</M><L>" +
           std::to_string(fs::file_size(www / name)) + "</L><URL>" + base + name +
           "</URL></File>\n";
  }
  std::ofstream(www / list_name) << xml << "</Product></UpdateList>\n";
  return base + list_name;
}

// An empty dir with the files/ folder the names are below.
void fresh_folder(const fs::path& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir / "files");
}

// A fresh copy of from at to, written and not synced; the open copy.
platform::UniqueFd write_copy(const fs::path& from, const fs::path& to) {
  platform::UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  platform::UniqueFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  off_t offset = 0;
  while (copy_file_range(in.get(), &offset, out.get(), nullptr, 1 << 20, 0) > 0) {
  }
  return out;
}

class BenchCore : public LauncherCoreWrapper {
 public:
  void OnUpdateEvent(int code, int64_t, int64_t, int64_t) override { last_event = code; }
};

// A whole update of a fresh installation folder, as the dialog runs it.
Measure whole_update(const fs::path& app, const std::string& list_url, const fs::path& log_dir) {
  std::error_code ignored;
  fs::remove_all(app, ignored);
  fs::create_directories(app);
  return in_child([&] {
    Logger logger(L"bench", (log_dir / "update_bench_log").wstring().c_str());
    g_logger = &logger;
    BenchCore core;
    core.InitConfigInDir("{}", app.wstring());
    core.xml_url = list_url;
    if (!core.StartUpdate()) return 2;
    core.update_thread->join();
    return core.last_event == kEventFinished ? 0 : 1;
  });
}

Measure curl_all(const std::vector<std::string>& names, const std::string& base,
                 const fs::path& out_dir, const fs::path& config) {
  fresh_folder(out_dir);
  std::ofstream list(config);
  for (const std::string& name : names) {
    list << "url = \"" << base << name << "\"\noutput = \"" << (out_dir / name).string() << "\"\n";
  }
  list.close();
  const std::string ca = std::string(KARVO_TEST_CA_DIR) + "/ca.pem";
  return in_child([&] {
    execlp("curl", "curl", "-s", "-f", "--cacert", ca.c_str(), "-K", config.c_str(),
           static_cast<char*>(nullptr));
    return 127;
  });
}

// The pieces of the run, each over the same 1000 files.
Measure downloads_alone(const std::vector<std::string>& names, const std::string& base,
                        const fs::path& out_dir) {
  fresh_folder(out_dir);
  return in_child([&] {
    CurlDownloader downloader;
    for (const std::string& name : names) {
      if (downloader.DownloadFile((base + name).c_str(), (out_dir / name).wstring().c_str(),
                                  nullptr, nullptr) != 0) {
        return 1;
      }
    }
    return 0;
  });
}

// get_file_md5 over every name below dir; fails unless each digest is there (present) or each is
// empty (absent files).
Measure digests_alone(const std::vector<std::string>& names, const fs::path& dir,
                      bool present = true) {
  return in_child([&] {
    for (const std::string& name : names) {
      const std::wstring md5 = tq_common::other_helper::get_file_md5((dir / name).wstring().c_str());
      if (md5.empty() == present) return 1;
    }
    return 0;
  });
}

// Copies into fresh files, without syncing them.
Measure writes_alone(const std::vector<std::string>& names, const fs::path& from,
                     const fs::path& to) {
  fresh_folder(to);
  return in_child([&] {
    for (const std::string& name : names) write_copy(from / name, to / name);
    return 0;
  });
}

// Fresh copies as writes_alone makes them, each synced; only the syncs are timed (printed by the
// child itself).
Measure syncs_alone(const std::vector<std::string>& names, const fs::path& from,
                    const fs::path& to) {
  fresh_folder(to);
  return in_child([&] {
    double synced = 0;
    for (const std::string& name : names) {
      const platform::UniqueFd out = write_copy(from / name, to / name);
      const double start = now();
      if (fdatasync(out.get()) != 0) return 1;
      synced += now() - start;
    }
    printf("%-48s %8.3f s  %7.3f ms/file\n", "  syncs: fdatasync x 1000 (timed alone)", synced,
           synced * 1000 / kFiles);
    fflush(stdout);
    return 0;
  });
}

Measure installs_alone(const std::vector<std::string>& names, const fs::path& from,
                       const fs::path& to) {
  fresh_folder(to);
  return in_child([&] {
    for (const std::string& name : names) {
      if (!platform::copy_file((from / name).string(), (to / name).string())) return 1;
    }
    return 0;
  });
}

// Pass 2 as the worker runs it: copies prepared on the installer's pool, renamed in order.
Measure ordered_installs_alone(const std::vector<std::string>& names, const fs::path& from,
                               const fs::path& to) {
  fresh_folder(to);
  return in_child([&] {
    launcher_core::OrderedInstaller installer;
    for (const std::string& name : names) {
      if (!installer.Add((from / name).string(), (to / name).string())) return 1;
    }
    return installer.Finish() ? 0 : 1;
  });
}

void print(const char* what, const Measure& m, double per = kFiles) {
  printf("%-48s %8.3f s  %7.3f ms/file  peak RSS %7ld KiB  status %d\n", what, m.seconds,
         1000 * m.seconds / per, m.peak_kib, m.status);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = fs::temp_directory_path();
  bool large = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--work") == 0 && i + 1 < argc) parent = argv[++i];
    if (strcmp(argv[i], "--skip-large") == 0) large = false;
  }
  try {
    const bench::ScratchFolder scratch(parent, "karvo-update-bench");
    const fs::path& work = scratch.path();
    fs::create_directories(work / "www");
    fs::create_directories(work / "log");
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::mt19937_64 random(12345);
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      names.push_back("files/f" + std::to_string(i) + ".bin");
      write_random(work / "www" / names.back(), kFileSize, random);
    }
    bench::NginxSites sites;
    sites.tls_port = bench::free_port();
    sites.cert = fs::path(KARVO_TEST_CA_DIR) / "server.pem";
    sites.key = fs::path(KARVO_TEST_CA_DIR) / "server.key";
    const bench::LocalNginx nginx(work / "nginx", work / "www", sites);
    const std::string base = "https://127.0.0.1:" + std::to_string(sites.tls_port) + "/";
    const std::string list_url = serve_list(work / "www", "list.xml", names, base);

    printf("1000 files of 64 KiB over HTTPS (test CA), local nginx\n");
    Measure curl = curl_all(names, base, work / "curl", work / "curl.cfg");
    Measure run = whole_update(work / "app", list_url, work / "log");
    Measure curl2 = curl_all(names, base, work / "curl", work / "curl.cfg");
    Measure run2 = whole_update(work / "app", list_url, work / "log");
    if (curl2.seconds < curl.seconds) curl = curl2;
    if (run2.seconds < run.seconds) run = run2;
    print("curl -K, one process, one connection", curl);
    print("whole StartUpdate run", run);
    printf("ratio %.2f (goal <= 3)\n", run.seconds / curl.seconds);

    printf("where the time goes (each part alone over the same files):\n");
    print("  requests: DownloadFile x 1000 (HEAD + GET)", downloads_alone(names, base, work / "dl"));
    print("  digests: get_file_md5 x 1000", digests_alone(names, work / "dl"));
    print("  writes: copy_file_range x 1000, no sync", writes_alone(names, work / "dl", work / "w"));
    syncs_alone(names, work / "dl", work / "s");
    print("  digests of absent files: get_file_md5 x 1000",
          digests_alone(names, work / "absent", false));  // pass 1's first step, not downloaded
    print("  installs: copy_file x 1000 (write+sync+rename)",
          installs_alone(names, work / "dl", work / "inst"));
    print("  installs: OrderedInstaller x 1000 (pass 2)",
          ordered_installs_alone(names, work / "dl", work / "ordered"));

    if (large) {
      for (int64_t mib : {int64_t{100}, int64_t{2048}}) {
        const std::string name = "large/" + std::to_string(mib) + "m.bin";
        write_random(work / "www" / name, mib * kMiB, random);
        const std::string url = serve_list(work / "www", "large.xml", {name}, base);
        Measure m = whole_update(work / "app", url, work / "log");
        char what[64];
        snprintf(what, sizeof what, "whole run, one file of %lld MiB", static_cast<long long>(mib));
        print(what, m, 1);
        fs::remove(work / "www" / name);
        fs::remove_all(work / "app");
      }
    }
    g_logger = nullptr;
    return 0;
  } catch (const std::exception& error) {
    fprintf(stderr, "update_bench: %s\n", error.what());
    return 1;
  }
}
