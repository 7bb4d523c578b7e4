// InitUpdateList over served lists whose files are all (or mostly) current.
//   1. 2000 files of 2 GiB in all, page cache warm: the list build beside md5sum of the same files.
//   2. Lists of 1 000, 10 000 and 100 000 small files, some current through [hot_update] keys:
//      time per entry.
// Usage: update_list_bench [folder]   (default: the system's temporary folder)
// The generated files are removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_core/launcher_core.h"
#include "launcher_core/md5_pool.h"
#include "platform/profile_ini.h"
#include "scratch_folder.h"
#include "support/test_server.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/text_helper.h"

// Times InitUpdateList against real files on disk and a list served by an in-process test server.
// Both scenarios follow the same path: write generated files below a scratch installation, collect
// their names, digests and sizes, save them as list.xml, start the server on that folder, then
// keep the best of three runs. The large scenario also times md5sum and a plain hashing pass over
// the same files, so the figures share one page cache state. The small-file scenario alters some
// digests first and reports time per entry. Files and list must be complete before the first timed
// run.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux ru_maxrss is in KiB and is a high-water mark, so it never falls. RUSAGE_SELF leaves out
// child processes, so the spawned md5sum does not count.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string narrow(const std::wstring& text) { return tq_common::other_helper::wide_to_utf8(text); }

// Fills one block of at most 1 MiB with pseudo-random bytes and repeats it until size is reached,
// cutting the last write short. The same seed and size give the same content; the unsigned
// arithmetic wraps by design. A file of 1073742 bytes gets one full block of 1048576 and then
// 25166 bytes.
void write_file(const fs::path& path, std::size_t size, unsigned seed) {
  fs::create_directories(path.parent_path());
  std::vector<unsigned char> block(std::min<std::size_t>(size, 1 << 20));
  unsigned state = seed * 2654435761u + 1;
  for (unsigned char& byte : block) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  std::ofstream out(path, std::ios::binary);
  for (std::size_t done = 0; done < size; done += block.size()) {
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min(block.size(), size - done)));
  }
}

// One entry of the served list. The name uses a backslash between folder and file, while the file
// on disk is written through fs::path.
struct Listed {
  std::string name;
  std::wstring md5;
  std::size_t size;
};

// Names go into the XML unescaped, so they must not contain characters such as & or <. The
// generated names have none.
std::string list_xml(const std::vector<Listed>& files) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<List><ZipFiles/><Product>\n";
  for (const Listed& f : files) {
    xml += "<File><N>" + f.name + "</N><M>" + narrow(f.md5) + "</M><L>" + std::to_string(f.size) +
           "</L><URL>http://127.0.0.1/files/" + f.name + "</URL><TP>0</TP></File>\n";
  }
  return xml + "</Product></List>\n";
}

// md5sum over every path in one process; its output is discarded.
double time_md5sum(const std::vector<std::string>& paths) {
  // The array borrows the strings of paths, which must stay alive and unchanged until the spawn,
  // and it must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>("md5sum")};
  for (const std::string& path : paths) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds_since(start);
}

// An installation folder with a launcher core pointed at it. The config path set here is the file
// into which many_entries writes its hot keys.
struct Installation {
  fs::path dir;
  LauncherCoreWrapper core;

  explicit Installation(const fs::path& folder) : dir(folder) {
    fs::create_directories(dir / "config");
    core.exe_dir = dir.wstring();
    core.update_dir = core.exe_dir + L"/update/";
    core.config_ini_path = core.exe_dir + L"/config/config.ini";
    core.product_type = "0";
  }

  // One list build; returns its seconds, the result and the entries left.
  double Run(const std::string& url, int* result, std::size_t* left) {
    // Clears what the previous run left in the core, before the clock starts, so that rounds are
    // comparable and the reset is not timed.
    core.Reset();
    const Clock::time_point start = Clock::now();
    *result = core.InitUpdateList(url.c_str());
    const double took = seconds_since(start);
    *left = core.update_list.size();
    return took;
  }
};

void big_files(const fs::path& base) {
  constexpr int kFiles = 2000;
  constexpr std::size_t kTotal = std::size_t{2} << 30;
  const bench::ScratchFolder scratch(base, "update-list-bench");
  Installation install(scratch.path() / "install");
  std::vector<Listed> files;
  std::vector<std::wstring> wide_paths;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    // The division leaves a remainder of 1648 bytes, so the first 1648 files get 1073742 bytes and
    // the others 1073741, which adds up to exactly 2 GiB.
    const std::size_t size = kTotal / kFiles + (i < static_cast<int>(kTotal % kFiles) ? 1 : 0);
    const std::string name = "data" + std::to_string(i % 20) + "\\file" + std::to_string(i) + ".pak";
    const fs::path path = install.dir / ("data" + std::to_string(i % 20)) /
                          ("file" + std::to_string(i) + ".pak");
    write_file(path, size, static_cast<unsigned>(i));
    files.push_back({name, L"", size});
    wide_paths.push_back(path.wstring());
    paths.push_back(path.string());
  }
  // Hashing once warms the page cache and gives the listed digests.
  const std::vector<std::wstring> digests = launcher_core::hash_files(wide_paths);
  // Relies on the digests coming back in the order of wide_paths.
  for (int i = 0; i < kFiles; ++i) files[i].md5 = digests[i];
  std::ofstream(scratch.path() / "list.xml") << list_xml(files);

  test_support::TestServerOptions options;
  options.root = scratch.path().string();
  test_support::TestServer server(options);
  const std::string url = server.Url("/list.xml");

  double md5sum_best = 1e9;
  double list_best = 1e9;
  double serial_best = 1e9;
  int result = -1;
  std::size_t left = 0;
  // Taken after the warming pass, so the memory peak of that hashing is already in the first
  // figure.
  const long rss_before = peak_rss_kib();
  for (int round = 0; round < 3; ++round) {
    // The three measurements alternate within each round, so a slow spell of the machine is less
    // likely to hit just one of them.
    md5sum_best = std::min(md5sum_best, time_md5sum(paths));
    list_best = std::min(list_best, install.Run(url, &result, &left));
    const Clock::time_point start = Clock::now();
    launcher_core::hash_files(wide_paths, 1);
    serial_best = std::min(serial_best, seconds_since(start));
  }
  const long rss_after = peak_rss_kib();
  std::printf("2000 files, 2 GiB, all current (best of 3, %u threads)\n",
              launcher_core::default_md5_threads());
  std::printf("  md5sum:                          %.3f s\n", md5sum_best);
  std::printf("  get_file_md5 file by file:       %.3f s\n", serial_best);
  std::printf("  InitUpdateList:                  %.3f s  (result %d, %zu left)\n", list_best,
              result, left);
  std::printf("  ratio InitUpdateList / md5sum:   %.3f  (goal <= 0.25)\n", list_best / md5sum_best);
  std::printf("  peak RSS before / after:         %ld / %ld KiB\n", rss_before, rss_after);
}

void many_entries(const fs::path& base, int count) {
  const bench::ScratchFolder scratch(base, "update-list-bench");
  Installation install(scratch.path() / "install");
  std::vector<Listed> files;
  for (int i = 0; i < count; ++i) {
    // At most 500 files share a folder: entry 1234 goes to d2, and 100000 entries fill 200
    // folders.
    const std::string folder = "d" + std::to_string(i / 500);
    const std::string file = "f" + std::to_string(i) + ".dat";
    const fs::path path = install.dir / folder / file;
    write_file(path, 64 + i % 64, static_cast<unsigned>(i));
    files.push_back({folder + "\\" + file, tq_common::other_helper::get_file_md5(path.wstring().c_str()),
                     64 + static_cast<std::size_t>(i % 64)});
  }
  // One entry in a hundred is current only through its [hot_update] key; one in a thousand changed.
  std::ofstream ini(install.dir / "config" / "config.ini");
  ini << "[General]\r\nxml_url=\r\n[hot_update]\r\n";
  int hot = 0;
  for (int i = 0; i < count; ++i) {
    // The two cases cannot meet, since 500, 1500 and so on leave 0 when divided by 100. With 1000
    // entries, 7, 107 up to 907 give ten hot keys, and entry 500 is the one changed.
    if (i % 100 == 7) {
      // The key must get the real digest before the next line overwrites the listed one.
      ini << files[i].name << "=" << narrow(files[i].md5) << "\r\n";
      files[i].md5 = L"00000000000000000000000000000000";
      ++hot;
    } else if (i % 1000 == 500) {
      files[i].md5 = L"11111111111111111111111111111111";
    }
  }
  // Flushes the keys to disk before the first run; the stream would otherwise stay open, possibly
  // with buffered data, until the function returns.
  ini.close();
  std::ofstream(scratch.path() / "list.xml") << list_xml(files);

  test_support::TestServerOptions options;
  options.root = scratch.path().string();
  // Declared after scratch, so it is destroyed first and stops using the folder before scratch
  // goes away.
  test_support::TestServer server(options);
  const std::string url = server.Url("/list.xml");
  double best = 1e9;
  int result = -1;
  std::size_t left = 0;
  for (int round = 0; round < 3; ++round) best = std::min(best, install.Run(url, &result, &left));
  std::printf("  %6d entries (%4d hot keys): %8.3f s, %6.2f us per entry  (result %d, %zu left)\n",
              count, hot, best, best * 1e6 / count, result, left);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the first conversion between wide and narrow text, which both scenarios need for
  // paths and digests.
  tq_common::other_helper::init_text_locale();
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  big_files(base);
  std::printf("Lists of small files (best of 3)\n");
  for (int count : {1000, 10000, 100000}) many_entries(base, count);
  return 0;
}
