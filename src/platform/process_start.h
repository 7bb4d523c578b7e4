// Starting programs detached from the calling process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

// A process or thread id, as the Windows program names it.
using DWORD = std::uint32_t;

namespace platform {

// An owned pidfd: refers to one process for its whole life, even after its id is reused.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  explicit ProcessHandle(int fd) : fd_(fd) {}

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  int release() { return fd_.release(); }
  void reset(int fd = -1) { fd_.reset(fd); }

  // Waits until the process has ended: true when it did within timeout_ms (-1 waits without
  // limit), false on timeout or for an invalid handle. Works for processes that are not our
  // children; the exit status of such a process cannot be read.
  bool wait_exit(int timeout_ms) const;

 private:
  UniqueFd fd_;
};

// What to start. Paths and arguments are bytes as the file system and the program take them.
struct StartRequest {
  std::string program;            // path of the executable; not searched on PATH
  std::vector<std::string> argv;  // the new program's argv, argv[0] included; empty: { program }
  std::string folder;             // current folder of the new program; empty: the caller's
  // Descriptors that become the new program's 0, 1, 2; -1 leaves the caller's standard one.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts the program detached: it is not a child of the caller (it never stays behind as a zombie
// of the caller), runs in a session of its own with default signal handling and an empty signal
// mask, inherits the caller's environment and no descriptor but 0, 1 and 2. True once the program
// runs (its exec succeeded); *pid is then its own id and *handle (when not null) its pidfd.
// False with errno set when it could not be started (for example ENOENT or EACCES from exec).
bool start_detached(const StartRequest& request, pid_t* pid, ProcessHandle* handle);

}  // namespace platform

// The ids and handles of a started process. The handles are owned: they close with the object.
// Declare it plainly or value-initialise it (`PROCESS_INFORMATION info;`); never memset it.
struct PROCESS_INFORMATION {
  platform::ProcessHandle hProcess;  // pidfd of the process
  platform::ProcessHandle hThread;   // no separate thread handle here: stays invalid
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;              // the main thread's id, which is the process id
};
