// Process snapshots: a walk of the process file system.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// One running process of a snapshot.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  // File name of the executable (readlink of /proc/PID/exe, a trailing " (deleted)" removed), or,
  // where that link cannot be read, the kernel's short name (cut to 15 bytes).
  std::string exe_name;
  bool short_name = false;
  // The effective user of the process (second field of "Uid:" in /proc/PID/status).
  uid_t user = 0;

  // Whether the executable's file name equals name, ignoring ASCII case. A short name that was cut
  // (15 bytes) matches as a prefix of name.
  bool name_matches(const std::string& name) const;
};

// Lists the running processes in the order of the process file system; ended processes whose
// parent has not collected them yet (zombies), and those whose user cannot be read, are left out.
// False when the walk cannot start.
bool take_process_snapshot(std::vector<ProcessEntry>* entries);

// The folder the process readers use: "/proc". A ScopedProcRoot points the snapshot and the file
// readers of process_info.h at another folder while it lives (tests make them fail with it); the
// argument-memory reader is not affected. Not thread-safe: set it before readers run.
const std::string& proc_root();

class ScopedProcRoot {
 public:
  explicit ScopedProcRoot(std::string root);
  ~ScopedProcRoot();
  ScopedProcRoot(const ScopedProcRoot&) = delete;
  ScopedProcRoot& operator=(const ScopedProcRoot&) = delete;

 private:
  std::string saved_;
};

}  // namespace platform
