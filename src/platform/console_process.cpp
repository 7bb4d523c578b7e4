#include "platform/console_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/process_start.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// The path made absolute against the current folder, so that it holds in any working folder.
std::string absolute_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Keeps the first `size` bytes that the pipe delivers and drops the rest.
class Collector {
 public:
  Collector(char* out, std::size_t size) : out_(out), size_(size) {}
  std::size_t kept() const { return kept_; }

  // Reads what the pipe holds now; false once it has reached its end (or failed).
  bool drain(int fd) {
    for (;;) {
      char scratch[4096];
      char* target = kept_ < size_ ? out_ + kept_ : scratch;
      const std::size_t room = kept_ < size_ ? size_ - kept_ : sizeof scratch;
      const ssize_t got = read(fd, target, room);
      if (got > 0) {
        if (target != scratch) kept_ += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

 private:
  char* out_;
  std::size_t size_;
  std::size_t kept_ = 0;
};

// Milliseconds left until the deadline for poll: -1 without a limit, 0 when it has passed.
int remaining_ms(bool limited, std::chrono::steady_clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads the program's output until it has ended (true) or the wait is over or waiting failed
// (false). Without a pidfd the end of the pipe stands for the end of the program.
bool collect_until_exit(const ProcessHandle& process, int pipe_fd, int wait_ms,
                        Collector* collector) {
  const bool limited = wait_ms >= 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? wait_ms : 0);
  bool pipe_open = true;
  for (;;) {
    if (!process.valid() && !pipe_open) return true;
    pollfd entries[2] = {{process.fd(), POLLIN, 0}, {pipe_open ? pipe_fd : -1, POLLIN, 0}};
    const int ready = poll(entries, 2, remaining_ms(limited, deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (pipe_open && entries[1].revents != 0) pipe_open = collector->drain(pipe_fd);
    if (entries[0].revents != 0) {
      // Ended: take what is left in the pipe without waiting for programs it may have started.
      if (pipe_open) collector->drain(pipe_fd);
      return true;
    }
  }
}

}  // namespace

std::string find_program(const std::string& name, const std::string& first_dir) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) {
    return is_executable_file(name) ? absolute_path(name) : "";
  }
  if (!first_dir.empty()) {
    const std::string beside = first_dir + (first_dir.back() == '/' ? "" : "/") + name;
    if (is_executable_file(beside)) return absolute_path(beside);
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string folders = path;
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(begin, end - begin);
    if (!folder.empty()) {
      const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      if (is_executable_file(candidate)) return absolute_path(candidate);
    }
    begin = end + 1;
  }
  return "";
}

std::size_t run_captured(const ConsoleCommand& command, char* out, std::size_t size, int wait_ms) {
  if (out == nullptr) size = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  UniqueFd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_input.get() < 0) return 0;
  // Only our end waits without blocking; the program's end stays a plain blocking pipe.
  if (fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0) return 0;

  StartRequest request;
  request.program = command.program;
  request.argv = command.argv;
  request.folder = command.folder;
  request.stdin_fd = null_input.get();
  request.stdout_fd = write_end.get();
  request.stderr_fd = write_end.get();

  pid_t pid = 0;
  ProcessHandle process;
  if (!start_detached(request, &pid, &process)) return 0;
  write_end.reset();
  null_input.reset();

  // Collected aside: a program that outlives its wait leaves out untouched. It is left running
  // (no child of ours, so never our zombie); once our end is closed its writes fail.
  std::vector<char> kept(size);
  Collector collector(kept.data(), size);
  if (!collect_until_exit(process, read_end.get(), wait_ms, &collector)) return 0;
  std::copy_n(kept.begin(), collector.kept(), out);
  return collector.kept();
}

}  // namespace platform
