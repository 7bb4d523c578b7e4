// Test stand-in for a program that runs as several processes of one name: starts two copies of
// its own executable, then sleeps. The copies die with it.
//
//   KARVO_SPAWN_FILE      where to write {"root":N,"children":[N,N],"low_pids":B} once both run
//   KARVO_SPAWN_LOW_PIDS  when set, the copies get ids below the root's (clone3 with set_tid; needs
//                         privileges), so that a walk in id order lists them before the root;
//                         "low_pids" tells whether that worked
//   KARVO_SPAWN_SLEEP     seconds to sleep (default 60)
#include <errno.h>
#include <limits.h>
#include <linux/sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

void sleep_seconds(int seconds) {
  timespec rest{seconds, 0};
  while (nanosleep(&rest, &rest) != 0) {
  }
}

[[noreturn]] void become_copy(const char* self, const char* argv0, pid_t root) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != root) _exit(1);
  char child_flag[] = "--child";
  char* args[] = {const_cast<char*>(argv0), child_flag, nullptr};
  execv(self, args);
  _exit(127);
}

// A fork whose child gets a free id below ours; -1 with errno when that is not possible here.
pid_t fork_with_lower_id() {
  for (pid_t wanted = getpid() - 1; wanted > 300; --wanted) {
    struct stat ignored;
    if (stat(("/proc/" + std::to_string(wanted)).c_str(), &ignored) == 0) continue;
    pid_t tid = wanted;
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<__u64>(&tid);
    args.set_tid_size = 1;
    long pid = syscall(SYS_clone3, &args, sizeof args);
    if (pid >= 0) return static_cast<pid_t>(pid);
    if (errno != EEXIST) return -1;
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* sleep_text = getenv("KARVO_SPAWN_SLEEP");
  const int seconds = sleep_text ? atoi(sleep_text) : 60;
  if (argc > 1 && std::string(argv[1]) == "--child") {
    sleep_seconds(seconds);
    return 0;
  }

  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 2;
  self[length] = '\0';

  const pid_t root = getpid();
  bool low_pids = getenv("KARVO_SPAWN_LOW_PIDS") != nullptr;
  pid_t children[2];
  for (pid_t& child : children) {
    child = low_pids ? fork_with_lower_id() : -1;
    if (child < 0) {
      low_pids = false;
      child = fork();
    }
    if (child < 0) return 3;
    if (child == 0) become_copy(self, argv[0], root);
  }

  if (const char* path = getenv("KARVO_SPAWN_FILE")) {
    std::string record = "{\"root\":" + std::to_string(root) + ",\"children\":[" +
                         std::to_string(children[0]) + "," + std::to_string(children[1]) +
                         "],\"low_pids\":" + (low_pids ? "true" : "false") + "}\n";
    std::string temporary = std::string(path) + ".tmp";
    FILE* file = fopen(temporary.c_str(), "we");
    if (file != nullptr) {
      fwrite(record.data(), 1, record.size(), file);
      if (fclose(file) == 0) rename(temporary.c_str(), path);
    }
  }
  sleep_seconds(seconds);
  return 0;
}
