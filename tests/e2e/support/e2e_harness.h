// Whole-program runs: a virtual display of its own per test, an installation folder in a
// temporary directory, and the real karvolauncher.exe started in a PID namespace of its own (so
// that its process look-ups see no process of another test).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace Json {
class Value;
}

namespace e2e {

// Runs a program to its end; returns its standard output ("" when it could not run).
std::string run_tool(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {}, int* exit_code = nullptr);

// Polls until condition() is true or the time is up; returns the last answer.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Starts a program in a process group of its own, with the current environment and env's entries
// set; stdout to out_path, stderr to err_path, or both to out_path when err_path is "". Throws
// std::runtime_error when it cannot start.
pid_t spawn_program(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                    const std::string& out_path, const std::string& err_path = "");
// Kills the process group of pid and pid itself (SIGKILL) and reaps pid; nothing for pid <= 0.
void kill_and_reap(pid_t pid);

// An Xvfb server on a free display number, with an authority file; stopped at scope end.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N"
  std::map<std::string, std::string> Env() const;

  // Runs xdotool with these arguments on this display; returns its output.
  std::string Xdotool(const std::vector<std::string>& args, int* exit_code = nullptr) const;
  // Visible top-level windows (ids), optionally those whose title matches the pattern.
  std::vector<std::string> VisibleWindows(const std::string& name_pattern = ".") const;
  // Waits (as wait_until) until a window whose title matches shows; the first in *window.
  bool WaitForWindow(const std::string& name_pattern, std::string* window) const;
  // Focuses the window and types the key (e.g. "alt+c", "Return", "Escape").
  void Key(const std::string& window, const std::string& key) const;
  // Clicks at x, y inside the window.
  void Click(const std::string& window, int x, int y) const;
  // Geometry of a window: x, y, width, height.
  std::vector<int> Geometry(const std::string& window) const;
  // Saves the whole screen to the build folder's e2e-screenshots/<name>.png; returns the path.
  std::string Screenshot(const std::string& name) const;
  // Saves the whole screen to path now, without waiting for windows to draw; returns the path.
  std::string Capture(const std::string& path) const;
  // Visible windows of a process (its id as the programs of its namespace see it).
  std::vector<std::string> VisibleWindowsOfPid(int pid) const;

 private:
  test_support::TempDir dir_;
  std::string name_;
  std::string authority_;
  pid_t pid_ = -1;
};

// The path of the screenshot <name>.png in the build folder's e2e-screenshots (folder made).
std::string screenshot_path(const std::string& name);

// The paths of the built programs.
std::string launcher_program();
std::string wmic_program();
std::string argv_recorder_program();

// An installation: karvolauncher.exe, wmic.exe, client.ini (LaunchMode 1), config/config.ini,
// pin.dat and the stand-in main client as karvogc.exe, which records its argv in argv_file()
// and then stays for a minute.
class Installation {
 public:
  Installation();
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path root() const { return temp_.path(); }
  std::filesystem::path argv_file() const { return temp_.path() / "main_client_argv.json"; }
  std::filesystem::path chat_file() const { return temp_.path() / "xdg_open_args.txt"; }
  std::filesystem::path runtime_dir() const { return temp_.path() / "run"; }
  // Removes the stand-in main client.
  void RemoveMainClient() const;
  // Writes a file below the installation folder (parent folders made as needed).
  void WriteFile(const std::string& name, const std::string& bytes) const;
  // The bytes of a file below the installation folder ("" when missing).
  std::string ReadFile(const std::string& name) const;
  // The lines the stand-in xdg-open recorded (its arguments), empty when it did not run.
  std::vector<std::string> ChatArguments() const;
  // Environment of a launcher started here (runtime folder, home, locale, stand-in xdg-open).
  std::map<std::string, std::string> Env() const;
  // Text of the day's log files of the launcher (plain in LaunchMode 1).
  std::string LogText() const;

 private:
  test_support::TempDir temp_;
  std::filesystem::path dir_;
};

// karvolauncher.exe of an installation, started (with the display's environment when given) in
// a PID namespace of its own; that namespace, and every process in it, ends at scope end.
class LauncherRun {
 public:
  LauncherRun(const Installation& installation, const VirtualDisplay* display,
              std::vector<std::string> args = {});
  ~LauncherRun();
  LauncherRun(const LauncherRun&) = delete;
  LauncherRun& operator=(const LauncherRun&) = delete;

  // The launcher's exit code once it has ended, else -1 after the time limit.
  int WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  bool Ended() const;
  // What the launcher wrote to stdout and stderr.
  std::string Output() const;
  // Runs another karvolauncher.exe of the installation inside the same namespace (it sees the
  // same processes) with the same environment; returns its exit code, -1 when it did not end.
  int RunSecond(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Ends the namespace now.
  void Stop();

 private:
  test_support::TempDir temp_;
  pid_t pid_ = -1;
  std::vector<std::string> launcher_argv_;
  std::map<std::string, std::string> env_;
};

// The executable of a running process (host id) as /proc names it, without the " (deleted)" of
// a file replaced or removed while it runs; "" when it cannot be read.
std::string process_executable(pid_t pid);
// Host ids of the running processes whose executable is this file (also when it was replaced
// or deleted while they run).
std::vector<pid_t> processes_running(const std::filesystem::path& executable);

// The bytes of a file ("" when it cannot be read).
std::string read_bytes(const std::filesystem::path& path);

// The decoded argv record of the stand-in main client ("" keys when absent).
struct MainClientRecord {
  bool present = false;
  std::vector<std::string> argv;
  std::string exe;
};
MainClientRecord read_main_client(const Installation& installation);

// Checks (gtest assertions; call it in ASSERT_NO_FATAL_FAILURE) that the stand-in main client ran
// as the installation's karvogc.exe with one argument, a payload that decodes to JSON; that JSON
// into *payload.
void read_main_client_payload(const Installation& installation, Json::Value* payload);

// Unscrambles "--data=HEX" with the payload key; "" when it is no such argument.
std::string decode_main_client_payload(const std::string& argument);

}  // namespace e2e
