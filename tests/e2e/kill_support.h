// Whole-program runs that are killed: a PID namespace in which several programs of one
// installation can run side by side, the processes of an installation seen from outside, and the
// kill-and-converge check of an update (each start of the launcher killed with SIGKILL at a
// random instant, then started again as a user would until the update is in place, leaving no
// fresh file of a cut-short install anywhere in the installation).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {
class VirtualDisplay;
}

namespace e2e_kill {

// A running process whose executable lies directly in a folder ("name" is its file name, with
// the " (deleted)" of a replaced file removed).
struct InstalledProcess {
  pid_t pid = 0;
  std::string name;
};
std::vector<InstalledProcess> processes_in(const std::filesystem::path& folder);
// How many processes of the folder carry the name.
int count_running(const std::filesystem::path& folder, const std::string& name);
// Kills every process of the folder with that name (SIGKILL); returns how many.
int kill_running(const std::filesystem::path& folder, const std::string& name);

// A PID namespace of its own, started with a first program; further programs can be started
// inside it without waiting for them. Every process inside ends at scope end.
class Namespace {
 public:
  Namespace(const std::map<std::string, std::string>& env, std::vector<std::string> argv);
  ~Namespace();
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  // Starts another program inside (through nsenter); returns the outer id of the starter, whose
  // exit status is the program's.
  pid_t Start(const std::vector<std::string>& argv) const;
  // The exit code of the first program once it has ended, else -1.
  int ExitCode() const;
  // What the programs inside wrote to stdout and stderr.
  std::string Output() const;
  // Ends every process inside now.
  void Stop();

 private:
  test_support::TempDir temp_;
  pid_t pid_ = -1;
  std::map<std::string, std::string> env_;
};

// The program that runs first in a namespace (pid_namespace_init).
std::string namespace_init_program();

// Waits for a child of this process; its exit status (128 + signal), or -1 after the limit.
int wait_child(pid_t pid, std::chrono::milliseconds limit);

// The three ways an update reaches an installation.
enum class Scenario {
  kUpdateInDialog,   // an installed product, a few hundred files changed or new
  kUpdateHandOver,   // the same, and the launcher itself changed: through __update__.exe
  kFirstInstall,     // only the launcher there: product.zip through __update__.exe
};
const char* scenario_name(Scenario scenario);

struct KillCheckOptions {
  int kill_points = 10;   // fresh installations, each killed once and then started until done
  int files = 300;        // data files of the product
  unsigned seed = 1;      // of the contents, the scenarios' order, the instants and the targets
  const e2e::VirtualDisplay* display = nullptr;  // shared by every run
};

struct KillCheckResult {
  std::vector<std::string> lines;       // one per calibration run and kill point
  std::vector<std::string> violations;  // files partial or foreign, fresh files left, stray
                                        // starts, hangs
  int kill_points = 0;
  int converged = 0;                    // kill points after which the update came to its end
  std::string error;                    // a set-up failure: nothing was checked
};

// Needs the development ports (the caller holds test_support::DevPortLock).
KillCheckResult run_kill_check(const KillCheckOptions& options);

}  // namespace e2e_kill
