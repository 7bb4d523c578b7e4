#include "platform/process_start.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "platform/pidfd.h"

extern char** environ;

namespace platform {

bool ProcessHandle::wait_exit(int timeout_ms) const {
  if (!fd_.valid()) return false;
  pollfd entry{fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

namespace {

// One report from the starting processes to the caller, written in one piece (below PIPE_BUF).
struct Report {
  char kind;  // 'P': value is the started program's id; 'E': value is an errno
  int value;
};

bool make_pipe(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end->reset(fds[0]);
  write_end->reset(fds[1]);
  return true;
}

// A one-way channel like a pipe whose writer gets EPIPE, never SIGPIPE, once the reader is gone.
bool make_go_channel(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  read_end->reset(fds[0]);
  write_end->reset(fds[1]);
  return true;
}

// Reads one whole report; false at end of file or on error.
bool read_report(int fd, Report* report) {
  ssize_t got;
  do {
    got = read(fd, report, sizeof *report);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof *report);
}

// Everything below runs between fork and exec: async-signal-safe calls only.

void send_report(int fd, char kind, int value) {
  Report report{kind, value};
  ssize_t ignored = write(fd, &report, sizeof report);
  (void)ignored;
}

[[noreturn]] void fail_child(int report_fd, int error) {
  send_report(report_fd, 'E', error);
  _exit(127);
}

// Waits for the caller's go byte (or its end, should the caller die). Not for the end alone:
// children that other threads start at the same time hold copies of its other end until their exec.
void wait_for_go(int go_fd) {
  char byte;
  while (read(go_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  close(go_fd);
}

bool place_std_fd(int source, int target) {
  if (source < 0) return true;
  if (source == target) return fcntl(target, F_SETFD, 0) == 0;
  return dup2(source, target) == target;
}

// Marks every descriptor above 2 close-on-exec, also those opened without O_CLOEXEC.
void close_others_on_exec(int fd_limit) {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < fd_limit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void reset_signals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct ChildPlan {
  const char* program;
  char* const* argv;
  const char* folder;  // null: stay
  int std_fds[3];
  int fd_limit;
  int report_fd;
  int go_fd;
};

[[noreturn]] void run_grandchild(const ChildPlan& plan) {
  wait_for_go(plan.go_fd);
  for (int target = 0; target < 3; ++target) {
    if (!place_std_fd(plan.std_fds[target], target)) fail_child(plan.report_fd, errno);
  }
  close_others_on_exec(plan.fd_limit);
  if (plan.folder != nullptr && chdir(plan.folder) != 0) fail_child(plan.report_fd, errno);
  reset_signals();
  execve(plan.program, plan.argv, environ);
  fail_child(plan.report_fd, errno);
}

[[noreturn]] void run_intermediate(const ChildPlan& plan, int report_read_fd, int go_write_fd) {
  close(report_read_fd);
  close(go_write_fd);
  if (setsid() < 0) fail_child(plan.report_fd, errno);
  pid_t grandchild = fork();
  if (grandchild < 0) fail_child(plan.report_fd, errno);
  if (grandchild == 0) run_grandchild(plan);
  send_report(plan.report_fd, 'P', grandchild);
  _exit(0);
}

int descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 65536) {
    return 65536;
  }
  return static_cast<int>(limit.rlim_cur);
}

// Blocks every signal for its lifetime, so that no handler runs in a fresh child.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

bool start_detached(const StartRequest& request, pid_t* pid, ProcessHandle* handle) {
  if (request.program.empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> args = request.argv;
  if (args.empty()) args.push_back(request.program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  UniqueFd report_read, report_write, go_read, go_write;
  if (!make_pipe(&report_read, &report_write)) return false;
  if (!make_go_channel(&go_read, &go_write)) return false;

  ChildPlan plan{request.program.c_str(),
                 argv.data(),
                 request.folder.empty() ? nullptr : request.folder.c_str(),
                 {request.stdin_fd, request.stdout_fd, request.stderr_fd},
                 descriptor_limit(),
                 report_write.get(),
                 go_read.get()};

  pid_t intermediate;
  {
    SignalBlock block;
    intermediate = fork();
    if (intermediate == 0) run_intermediate(plan, report_read.get(), go_write.get());
  }
  if (intermediate < 0) return false;
  report_write.reset();
  go_read.reset();
  while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }

  Report report{};
  if (!read_report(report_read.get(), &report)) {
    errno = ECHILD;
    return false;
  }
  if (report.kind != 'P') {
    errno = report.value;
    return false;
  }
  const pid_t started = report.value;

  // The program waits for the go byte, so its id cannot have been reused yet.
  ProcessHandle pidfd(pidfd_open_process(started));
  const char go = 'G';
  while (send(go_write.get(), &go, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  go_write.reset();

  if (read_report(report_read.get(), &report)) {
    errno = report.kind == 'E' ? report.value : EIO;
    return false;
  }
  *pid = started;
  if (handle != nullptr) *handle = std::move(pidfd);
  return true;
}

}  // namespace platform
