// Runs a program as the first process of a new PID namespace with its own /proc, so that the
// process look-ups of the programs inside see only each other (no process of another test).
//
//   pid_namespace_init EXIT_FILE PROGRAM [ARG...]
//
// The namespace's init reaps every process of the namespace. When PROGRAM ends, its exit code
// (128 + signal for a signal) is written to EXIT_FILE (whole, through a rename); the namespace
// lives on (programs PROGRAM started keep running) until this process is killed, which ends
// every process inside. Needs root (CAP_SYS_ADMIN).
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

void write_exit_file(const char* path, int code) {
  std::string temporary = std::string(path) + ".tmp";
  FILE* file = fopen(temporary.c_str(), "we");
  if (file == nullptr) return;
  fprintf(file, "%d\n", code);
  if (fclose(file) == 0) rename(temporary.c_str(), path);
}

[[noreturn]] void run_init(char** argv) {
  // Ends with the outer process (killed by the test), taking the namespace with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    perror("pid_namespace_init: mount /proc");
    _exit(121);
  }
  pid_t program = fork();
  if (program < 0) _exit(122);
  if (program == 0) {
    signal(SIGPIPE, SIG_DFL);
    execv(argv[2], argv + 2);
    perror("pid_namespace_init: exec");
    _exit(127);
  }
  for (;;) {
    int status = 0;
    pid_t ended = wait(&status);
    if (ended < 0) {
      if (errno == EINTR) continue;
      pause();  // nothing left to reap; wait for the end
      continue;
    }
    if (ended == program) {
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      write_exit_file(argv[1], code);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: pid_namespace_init EXIT_FILE PROGRAM [ARG...]\n");
    return 2;
  }
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
    perror("pid_namespace_init: unshare");
    return 3;
  }
  pid_t init = fork();
  if (init < 0) return 4;
  if (init == 0) run_init(argv);
  int status = 0;
  while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}
