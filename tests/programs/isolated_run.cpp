// Runs a test program with named objects of its own, and on request in a PID namespace of its
// own, so that runs of the suite beside each other (parallel tests, another clone) never meet:
//
//   isolated_run [--pid] PROGRAM [ARG...]
//
// A mount namespace of its own gets a fresh tmpfs on the system's runtime root (/run/user, where
// tests may make the runtime folders of the users they create) and on the caller's home folder
// of named objects. With --pid the program also runs in a new PID namespace with its own /proc,
// under a first process that reaps every process of the namespace; when the program ends, the
// namespace ends with it. The exit code is the program's (128 + signal for a signal). Without
// the right to make namespaces (not root) the program runs as it is.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/named_object_folder.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "isolated_run: %s: %s\n", what, strerror(errno));
  _exit(125);
}

void mount_fresh_tmpfs(const std::string& folder, const char* mode) {
  const std::string options = std::string("mode=") + mode;
  if (mount("isolated_run", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    fail(folder.c_str());
  }
}

// Private mounts, then fresh folders for named objects.
void make_private_places(bool own_proc) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private /");
  if (own_proc && mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    fail("mount /proc");
  }
  const std::filesystem::path runtime_root =
      std::filesystem::path(platform::user_runtime_folder(geteuid())).parent_path();
  std::error_code error;
  if (std::filesystem::is_directory(runtime_root, error)) mount_fresh_tmpfs(runtime_root, "0755");
  const std::string home_folder = platform::home_named_object_folder(geteuid());
  if (!home_folder.empty()) {
    mode_t old_mask = umask(077);
    std::filesystem::create_directories(home_folder, error);
    umask(old_mask);
    if (!error) mount_fresh_tmpfs(home_folder, "0700");
  }
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The namespace's first process: starts the program, reaps everything, ends with the program.
[[noreturn]] void run_init(char** program) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  make_private_places(true);
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    execv(program[0], program);
    fail(program[0]);
  }
  for (;;) {
    int status = 0;
    const pid_t ended = wait(&status);
    if (ended < 0 && errno == EINTR) continue;
    if (ended == child) _exit(exit_code_of(status));
    if (ended < 0) _exit(125);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool own_pids = argc > 1 && strcmp(argv[1], "--pid") == 0;
  if (own_pids) ++first;
  if (first >= argc) {
    fprintf(stderr, "usage: isolated_run [--pid] PROGRAM [ARG...]\n");
    return 2;
  }
  char** program = argv + first;
  if (unshare(CLONE_NEWNS | (own_pids ? CLONE_NEWPID : 0)) != 0) {
    if (errno != EPERM) fail("unshare");
    execv(program[0], program);
    fail(program[0]);
  }
  if (!own_pids) {
    make_private_places(false);
    execv(program[0], program);
    fail(program[0]);
  }
  const pid_t init = fork();
  if (init < 0) fail("fork");
  if (init == 0) run_init(program);
  int status = 0;
  while (waitpid(init, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  return exit_code_of(status);
}
