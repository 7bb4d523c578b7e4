// get_file_md5 of a 1 GiB file read from the page cache, beside md5sum of the same file.
// Usage: file_md5_bench [folder]   (default: the system's temporary folder)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tq_common/other/file_helper.h"
#include "tq_common/other/text_helper.h"

// Writes a 1 GiB file, reads it once so that its pages are cached, then times two ways of hashing
// it: the in-process function and a spawned md5sum. Each side keeps its fastest round, and the
// digests left by the last rounds are compared after the file is removed. A failed write or a
// digest mismatch gives exit status 1, while the speed ratio is only printed.
extern char** environ;

namespace {

constexpr std::size_t kFileSize = std::size_t{1} << 30;

bool write_file(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<unsigned char> block(1 << 20);
  unsigned state = 12345;
  // The fixed seed gives the same bytes on every run; bits 16 to 23 are taken because the lowest
  // bits of such a generator repeat after short periods.
  for (unsigned char& byte : block) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < kFileSize; done += block.size()) {
    block[0] = static_cast<unsigned char>(done >> 20);  // no two blocks alike
    // A short write counts as a failure too and ends the loop.
    ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  // close comes first so that the descriptor is released even after a failed write, and its own
  // error also fails the function.
  return close(fd) == 0 && ok;
}

void read_through(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buffer(1 << 20);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// md5sum's digest (upper case) of the file; its output arrives through a pipe.
std::string run_md5sum(const std::string& path) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on stdout loses the close-on-exec flag, so md5sum keeps only that copy of the
  // pipe.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>("md5sum"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the read loop, or read would never report end of file.
  close(pipe_fds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
  close(pipe_fds[0]);
  // Without a child there is no pid to wait for, and the empty result then fails main's
  // comparison.
  if (spawned != 0) return "";
  int status = 0;
  waitpid(pid, &status, 0);
  output = output.substr(0, output.find(' '));
  for (char& c : output) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return output;
}

template <typename Work>
double best_seconds(int rounds, Work work) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  namespace oh = tq_common::other_helper;
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const std::string path = (folder / "karvo-md5-bench.bin").string();
  if (!write_file(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  read_through(path);  // into the page cache

  const std::wstring wide_path = oh::ansi_to_wide(path.c_str());
  std::wstring ours;
  std::string theirs;
  const int rounds = 3;
  const double ours_seconds = best_seconds(rounds, [&] { ours = oh::get_file_md5(wide_path.c_str()); });
  // This time includes starting the process and reading its pipe.
  const double md5sum_seconds = best_seconds(rounds, [&] { theirs = run_md5sum(path); });
  std::filesystem::remove(path);

  // 2^30 / 2^20 = 1024 MiB, so a run of 2 s prints 512 MiB/s.
  const double mib = static_cast<double>(kFileSize) / (1 << 20);
  std::printf("get_file_md5: %.3f s (%.0f MiB/s)  %ls\n", ours_seconds, mib / ours_seconds,
              ours.c_str());
  std::printf("md5sum:       %.3f s (%.0f MiB/s)  %s\n", md5sum_seconds, mib / md5sum_seconds,
              theirs.c_str());
  std::printf("ratio get_file_md5 / md5sum: %.2fx (goal <= 1.10x)\n", ours_seconds / md5sum_seconds);
  if (oh::wide_to_utf8(ours) != theirs) {
    std::fprintf(stderr, "digests differ\n");
    return 1;
  }
  return 0;
}
