// Zip extraction benchmark: UnzipHelper::UnzipAll against bsdtar -xf and unzip -o -q.
//
//   unzip_bench [--runs N] [WORK_DIR]      (default: 3 runs, $TMPDIR/unzip-bench)
//
// Writes (once, kept for later runs) archives of 256 MiB and 1 GiB of mixed content: files of
// many sizes, half of the bytes text-like, half random. Each tool unpacks each archive into an
// empty folder, in a process of its own; the best wall time of the runs, the CPU time and the
// peak resident memory are reported, with UnzipAll's time as a ratio of the others'
// (goal: at most 1.1 times bsdtar). Needs about three times the largest archive in free space.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <zip.h>

#include "platform/code_page.h"
#include "tq_common/unzip_helper.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// ---- Archive ----------------------------------------------------------------------------

class ContentSource {
 public:
  // Word choice and file sizes draw on random_, the random bytes on state_. The + 1 gives seed 0 a
  // state of 1, because the xorshift in FillRandom would never leave 0.
  explicit ContentSource(std::uint64_t seed) : random_(seed), state_(seed * 2654435761u + 1) {}

  // Fills the chunk exactly, cutting the last word if needed: in 8 bytes, "update" and a separator
  // take 7 and the next word gets 1.
  void FillText(std::vector<char>& chunk) {
    static const char* const kWords[] = {
        "update", "client", "version", "package", "module", "launcher", "config", "texture",
        "shader", "level",  "server",  "channel", "player", "sound",    "model",  "script",
        "value",  "index",  "table",   "record",  "the",    "of",       "and",    "to"};
    std::size_t at = 0;
    while (at < chunk.size()) {
      const char* word = kWords[random_() % (sizeof kWords / sizeof kWords[0])];
      std::size_t length = std::min(std::strlen(word), chunk.size() - at);
      std::memcpy(&chunk[at], word, length);
      at += length;
      if (at < chunk.size()) chunk[at++] = (random_() % 12 == 0) ? '\n' : ' ';
    }
  }

  // Writes 8 bytes a step and fewer at the end, so 20 bytes are filled as 8, 8 and 4. state_
  // carries on into the next chunk.
  void FillRandom(std::vector<char>& chunk) {
    for (std::size_t at = 0; at < chunk.size(); at += 8) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      std::memcpy(&chunk[at], &state_, std::min<std::size_t>(8, chunk.size() - at));
    }
  }

  // 80 % small files, 18 % medium, 2 % large (about 2000 files a GiB).
  std::uint64_t NextSize() {
    // Picks 0 to 79 give 1 KiB to just under 65 KiB, 80 to 97 give 64 KiB to just under 1088 KiB,
    // and 98 and 99 give 4 MiB to just under 32 MiB.
    std::uint64_t pick = random_() % 100;
    if (pick < 80) return 1024 + random_() % (64 * 1024);
    if (pick < 98) return 64 * 1024 + random_() % kMiB;
    return 4 * kMiB + random_() % (28 * kMiB);
  }

 private:
  std::mt19937_64 random_;
  std::uint64_t state_;
};

// Totals of regular files and their unpacked bytes, used both for an archive being planned and for
// a tree found on disk.
struct ArchiveStats {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// One file's content, made when the writer asks for it (the archive is written at its close).
struct PlannedFile {
  // Seeds the generators at each open of the source.
  std::uint64_t seed = 0;
  std::uint64_t size = 0;
  bool text = false;
  std::unique_ptr<ContentSource> source;
  // Bytes still to be handed out before the end of the file.
  std::uint64_t left = 0;
  std::vector<char> chunk;
  zip_error_t error;
};

// The libzip source callback: state is the PlannedFile given to zip_source_function, and the
// meaning of data and length depends on the command. Content is generated chunk by chunk, so even
// a large file needs no more memory than one read.
zip_int64_t ProduceFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* file = static_cast<PlannedFile*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Starts the generators and the byte count afresh, so a reopened source begins again at its
      // first byte.
      file->source = std::make_unique<ContentSource>(file->seed);
      file->left = file->size;
      return 0;
    case ZIP_SOURCE_READ: {
      // Once left is 0 this takes 0 bytes, and the returned 0 tells libzip that the file has
      // ended.
      std::uint64_t take = std::min<std::uint64_t>(length, file->left);
      file->chunk.resize(static_cast<std::size_t>(take));
      file->text ? file->source->FillText(file->chunk) : file->source->FillRandom(file->chunk);
      std::memcpy(data, file->chunk.data(), file->chunk.size());
      file->left -= take;
      return static_cast<zip_int64_t>(take);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* status = static_cast<zip_stat_t*>(data);
      zip_stat_init(status);
      status->size = file->size;
      status->mtime = 1704067200;  // 2024-01-01
      // libzip heeds only the fields flagged in valid.
      status->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_FREE:
      // Ends the ownership that WriteArchive passed on with release().
      delete file;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list must end with -1. No seek command is in it, so libzip reads the source from front
      // to back only.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Plans files until their sizes add up to exactly total, then lets zip_close generate and pack
// them. The seeds derive from total and the file number, so the plan is the same for the same
// total. stats must come in zeroed, as the loop counts on from it.
bool WriteArchive(const fs::path& path, std::uint64_t total, ArchiveStats* stats) {
  // The final name appears only after a successful close, so BenchArchive's existence check never
  // takes a half-written archive for a finished one.
  fs::path partial = path.string() + ".part";
  int open_error = 0;
  zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (archive == nullptr) return false;
  ContentSource sizes(total);
  std::uint64_t text_bytes = 0;
  std::uint64_t random_bytes = 0;
  bool ok = true;
  while (ok && stats->bytes < total) {
    auto file = std::make_unique<PlannedFile>();
    file->seed = total + stats->files;
    // The last file is cut to what remains, so the sum cannot overshoot total.
    file->size = std::min(sizes.NextSize(), total - stats->bytes);
    // The kind with fewer bytes so far gets the next file, text on a tie. After a first text file
    // of 10 KiB, random files follow until they exceed... 10 KiB or reach it.
    file->text = text_bytes <= random_bytes;
    zip_error_init(&file->error);
    char name[96];
    // At most 40 files share a part folder and 400 a data folder: number 850 becomes
    // data002/part01/file000850.
    std::snprintf(name, sizeof name, "data%03llu/part%02llu/file%06llu.%s",
                  static_cast<unsigned long long>(stats->files / 400),
                  static_cast<unsigned long long>(stats->files / 40 % 10),
                  static_cast<unsigned long long>(stats->files), file->text ? "txt" : "bin");
    (file->text ? text_bytes : random_bytes) += file->size;
    stats->bytes += file->size;
    ++stats->files;
    zip_source_t* source = zip_source_function(archive, ProduceFile, file.get());
    if (source == nullptr) {
      ok = false;
      break;
    }
    file.release();  // the source owns it now (ZIP_SOURCE_FREE)
    zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A failed add leaves the source with the caller; freeing it also deletes the PlannedFile
      // through ZIP_SOURCE_FREE.
      zip_source_free(source);
      ok = false;
      break;
    }
    ok = zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                          ZIP_OPSYS_DOS, 0x20) == 0;
  }
  if (!ok) {
    zip_discard(archive);
    return false;
  }
  std::error_code error;
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    return false;
  }
  fs::rename(partial, path, error);
  return !error;
}

ArchiveStats CountTree(const fs::path& root) {
  ArchiveStats stats;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++stats.files;
    stats.bytes += item.file_size();
  }
  return stats;
}

// ---- Runs -------------------------------------------------------------------------------

struct Measure {
  double wall = 0;
  double cpu = 0;
  double peak_mib = 0;
  bool ok = false;
};

// Runs one command and waits for it. The wall time includes starting the process. If it cannot be
// started or waited for, ok keeps its default of false.
Measure RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers borrow from args, which must outlive the spawn.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Measure measure;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return measure;
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child, so earlier runs do not add to it.
  if (wait4(pid, &status, 0, &usage) != pid) return measure;
  measure.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measure.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
  // Linux gives ru_maxrss in KiB.
  measure.peak_mib = usage.ru_maxrss / 1024.0;
  measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measure;
}

// A contestant: its label in the report and a function that builds its command line. self is the
// path of this program.
struct Tool {
  const char* label;
  std::vector<std::string> (*command)(const std::string& self, const fs::path& zip,
                                      const fs::path& out);
};

// The order matters: BenchArchive's ratios take index 0 as UnzipAll, 1 as bsdtar and 2 as unzip.
const Tool kTools[] = {
    {"UnzipAll",
     [](const std::string& self, const fs::path& zip, const fs::path& out) {
       // Starts this program again, where main's --extract branch leads to Extract.
       return std::vector<std::string>{self, "--extract", zip.string(), out.string()};
     }},
    {"bsdtar -xf",
     [](const std::string&, const fs::path& zip, const fs::path& out) {
       return std::vector<std::string>{"bsdtar", "-xf", zip.string(), "-C", out.string()};
     }},
    {"unzip -o -q",
     [](const std::string&, const fs::path& zip, const fs::path& out) {
       return std::vector<std::string>{"unzip", "-o", "-q", zip.string(), "-d", out.string()};
     }},
};
constexpr std::size_t kToolCount = sizeof kTools / sizeof kTools[0];

// The child's side of an UnzipAll run; the result becomes the exit status that RunProcess turns
// into ok.
int Extract(const char* zip, const char* dest) {
  auto wide = [](const char* text) {
    return platform::multi_byte_to_wide(platform::CP_ACP, text, std::strlen(text));
  };
  UnzipHelper helper;
  return helper.UnzipAll(wide(zip).c_str(), wide(dest).c_str()) ? 0 : 1;
}

// Makes the archive if its file is absent, times every tool on it and prints the table. The tools
// take turns within each run, so a slow spell of the machine is less likely to hit just one of
// them. The first failure ends the benchmark.
bool BenchArchive(const std::string& self, const fs::path& work, std::uint64_t size_mib, int runs) {
  fs::path zip = work / ("mixed-" + std::to_string(size_mib) + "m.zip");
  if (!fs::exists(zip)) {
    std::printf("writing %s ...\n", zip.c_str());
    std::fflush(stdout);
    ArchiveStats written;
    if (!WriteArchive(zip, size_mib * kMiB, &written)) {
      std::fprintf(stderr, "cannot write %s\n", zip.c_str());
      return false;
    }
  }
  Measure best[kToolCount];
  ArchiveStats trees[kToolCount];
  fs::path out = work / "out";
  for (int run = 0; run < runs; ++run) {
    for (std::size_t t = 0; t < kToolCount; ++t) {
      fs::remove_all(out);
      fs::create_directories(out);
      // Flushes pending writes, including those of the previous tool, so that they are not charged
      // to the next one.
      sync();
      Measure measure = RunProcess(kTools[t].command(self, zip, out));
      if (!measure.ok) {
        std::fprintf(stderr, "%s failed on %s\n", kTools[t].label, zip.c_str());
        return false;
      }
      // One count per tool is enough for the comparison of trees, and it happens outside the timed
      // part.
      if (run == 0) trees[t] = CountTree(out);
      // The whole record is replaced, so the CPU time shown belongs to the same run as the best
      // wall time.
      if (run == 0 || measure.wall < best[t].wall) best[t] = measure;
      best[t].peak_mib = std::max(best[t].peak_mib, measure.peak_mib);
    }
  }
  fs::remove_all(out);

  std::printf("\n%s: %llu files, %.0f MiB unpacked, %.0f MiB packed, best of %d runs\n",
              zip.filename().c_str(), static_cast<unsigned long long>(trees[0].files),
              trees[0].bytes / double(kMiB), fs::file_size(zip) / double(kMiB), runs);
  std::printf("  %-12s %8s %8s %8s %12s\n", "tool", "wall s", "MiB/s", "cpu s", "peak RSS MiB");
  for (std::size_t t = 0; t < kToolCount; ++t) {
    // Each tree is compared with UnzipAll's by file count and total bytes, not by content. The
    // rate is unpacked size over best time: 1024 MiB in 4 s is 256 MiB/s.
    std::printf("  %-12s %8.2f %8.0f %8.2f %12.1f%s\n", kTools[t].label, best[t].wall,
                trees[t].bytes / double(kMiB) / best[t].wall, best[t].cpu, best[t].peak_mib,
                trees[t].bytes == trees[0].bytes && trees[t].files == trees[0].files
                    ? ""
                    : "  (different tree!)");
  }
  // Below 1 means UnzipAll was faster; 2.1 s against 2.0 s gives 1.05 and meets the goal.
  double to_bsdtar = best[0].wall / best[1].wall;
  std::printf("  UnzipAll / bsdtar: %.2fx (goal <= 1.10x: %s)\n", to_bsdtar,
              to_bsdtar <= 1.1 ? "met" : "MISSED");
  std::printf("  UnzipAll / unzip:  %.2fx\n", best[0].wall / best[2].wall);
  std::printf("  UnzipAll peak memory: %.1f MiB\n", best[0].peak_mib);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the option loop, which would take these arguments for working folders.
  if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) return Extract(argv[2], argv[3]);

  int runs = 3;
  fs::path work = fs::temp_directory_path() / "unzip-bench";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // atoi yields 0 for text that is no number, and max turns that into one run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      work = argv[i];
    }
  }
  std::error_code error;
  // The resolved path lets the child start whatever the current folder or PATH is.
  std::string self = fs::read_symlink("/proc/self/exe", error).string();
  fs::create_directories(work, error);
  // create_directories resets error, so a failed read_symlink shows only as an empty self.
  if (self.empty() || error) {
    std::fprintf(stderr, "cannot prepare %s\n", work.c_str());
    return 1;
  }
  for (std::uint64_t size_mib : {256, 1024}) {
    if (!BenchArchive(self, work, size_mib, runs)) return 1;
  }
  return 0;
}
