#include "e2e/support/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>

#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"

// POSIX leaves this declaration to the program; make_env copies the entries from here.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields "", the same as an empty one. Callers such as
// read_main_client rely on this to poll for files that do not exist yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes, bool executable = false) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is closed at the end of this statement, so the bytes are written out before
  // the permissions change or anyone runs the file.
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec);
}

// The current environment with the given entries set.
std::vector<std::string> make_env(const std::map<std::string, std::string>& extra) {
  // The map keeps one entry per name, so a value from extra replaces the inherited one instead of
  // standing beside it as a duplicate.
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Splits at the first '=', so a value may itself contain one: "A=b=c" gives name "A" and value
    // "b=c".
    auto eq = text.find('=');
    if (eq != std::string::npos) all[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : extra) all[key] = value;
  std::vector<std::string> env;
  for (const auto& [key, value] : all) env.push_back(key + "=" + value);
  return env;
}

// The pointers lead into texts, which must stay alive and unchanged while the result is in use.
// The closing null ends the list, as the exec family expects.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

std::string random_cookie() {
  std::random_device device;
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    // Two hex digits and the terminating null; %02x keeps the leading zero (10 becomes "0a"), so
    // 16 bytes give exactly 32 digits.
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", unsigned(device() & 0xFF));
    hex += pair;
  }
  return hex;
}

}  // namespace

pid_t spawn_program(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                    const std::string& out_path, const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // File actions run in the order they were added: descriptor 1 is already the output file when it
  // is duplicated to 2, so both streams share one file position.
  if (err_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
  }
  // Reading standard input gives end of file at once, so a program cannot wait for input from the
  // test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid; kill_and_reap depends on that when
  // it signals -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Needs a name of its own: c_env points into these strings until posix_spawn has returned.
  std::vector<std::string> env_texts = make_env(env);
  std::vector<char*> c_argv = c_strings(argv);
  std::vector<char*> c_env = c_strings(env_texts);
  pid_t pid = -1;
  // posix_spawn returns the error number and does not search PATH, so argv[0] must be a path. Both
  // spawn objects are destroyed before the throw below.
  int error = posix_spawn(&pid, c_argv[0], &actions, &attributes, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

void kill_and_reap(pid_t pid) {
  // Without this, -1 would turn into a signal to process 1 and 0 into one to the test's own group.
  // LauncherRun::Stop leaves -1 behind, so a second call ends here.
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status;
  // Retries only after an interrupting signal; other errors, such as a child already reaped, end
  // the loop.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string run_tool(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, int* exit_code) {
  test_support::TempDir dir;
  // Output goes to a file rather than a pipe, so a tool that prints a lot cannot block on a full
  // pipe while this function waits for its end.
  std::string out = (dir / "out").string();
  std::vector<std::string> resolved = argv;
  // Stands in for the PATH search that spawn_program lacks: "xauth" becomes "/usr/bin/xauth", a
  // name with a slash stays as it is.
  if (resolved[0].find('/') == std::string::npos) resolved[0] = "/usr/bin/" + resolved[0];
  pid_t pid = spawn_program(resolved, env, out, (dir / "err").string());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool ended by a signal reports -1 here, unlike RunSecond, which gives 128 plus the signal.
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return read_file(out);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition gets one more look after the deadline, since it may have come true since the
    // last check. It is therefore evaluated at least once even with a zero limit, and must bear
    // repeated calls.
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// --- VirtualDisplay ---

VirtualDisplay::VirtualDisplay() {
  authority_ = (dir_ / "Xauthority").string();
  std::string cookie = random_cookie();
  // The server reads the cookie from its file; -displayfd lets it pick a free display number.
  run_tool({"xauth", "-q", "-f", authority_, "add", ":0", ".", cookie});
  int fds[2];
  // No close-on-exec flag: the server has to inherit the write end under the same number that is
  // passed to it as text.
  if (pipe2(fds, 0) != 0) throw std::runtime_error("pipe");
  std::string log = (dir_ / "xvfb.log").string();
  pid_ = spawn_program({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                "1024x768x24", "-nolisten", "tcp", "-auth", authority_, "-noreset"},
               {}, log);
  // With the parent's copy closed, the server holds the write end, so if it dies the read below
  // sees end of file instead of blocking.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    // The destructor does not run when a constructor throws, so the process has to be reaped here.
    kill_and_reap(pid_);
    throw std::runtime_error("Xvfb did not start: " + read_file(log));
  }
  name_ = ":" + number;
  // Clients look the cookie up by display, so the same cookie is stored again under the number the
  // server picked.
  run_tool({"xauth", "-q", "-f", authority_, "add", name_, ".", cookie});
}

VirtualDisplay::~VirtualDisplay() { kill_and_reap(pid_); }

std::map<std::string, std::string> VirtualDisplay::Env() const {
  return {{"DISPLAY", name_}, {"XAUTHORITY", authority_}};
}

std::string VirtualDisplay::Xdotool(const std::vector<std::string>& args, int* exit_code) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv, Env(), exit_code);
}

std::vector<std::string> VirtualDisplay::VisibleWindows(const std::string& name_pattern) const {
  std::istringstream lines(Xdotool({"search", "--onlyvisible", "--name", name_pattern}));
  std::vector<std::string> windows;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

// Both commands run in one xdotool call; --sync holds the key back until the window has the focus,
// otherwise it could go to another window.
void VirtualDisplay::Key(const std::string& window, const std::string& key) const {
  Xdotool({"windowfocus", "--sync", window, "key", key});
}

void VirtualDisplay::Click(const std::string& window, int x, int y) const {
  Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

std::vector<int> VirtualDisplay::Geometry(const std::string& window) const {
  std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    // For "WIDTH=400" eq is 5, so the name is "WIDTH" and the number is read from index 6. Names
    // that do not appear come out as 0 below.
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

std::string screenshot_path(const std::string& name) {
  fs::path dir = fs::path(KARVO_E2E_SCREENSHOT_DIR);
  fs::create_directories(dir);
  return (dir / (name + ".png")).string();
}

std::string VirtualDisplay::Screenshot(const std::string& name) const {
  // Let a window that was just mapped draw itself first (the picture only, nothing is asserted).
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  return Capture(screenshot_path(name));
}

std::string VirtualDisplay::Capture(const std::string& path) const {
  run_tool({"import", "-window", "root", path}, Env());
  return path;
}

bool VirtualDisplay::WaitForWindow(const std::string& name_pattern, std::string* window) const {
  return wait_until([&] {
    const std::vector<std::string> windows = VisibleWindows(name_pattern);
    // Written only on a match, so after a timeout *window keeps its earlier value.
    if (!windows.empty()) *window = windows[0];
    return !windows.empty();
  });
}

std::vector<std::string> VirtualDisplay::VisibleWindowsOfPid(int pid) const {
  std::istringstream lines(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<std::string> windows;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

// --- Installation ---

std::string launcher_program() { return KARVO_E2E_LAUNCHER; }
std::string wmic_program() { return KARVO_E2E_WMIC; }
std::string argv_recorder_program() { return KARVO_E2E_ARGV_RECORDER; }

// dir_ is built from temp_, so temp_ must stay declared before it in the class.
Installation::Installation() : dir_(temp_.path() / "Karvo") {
  fs::create_directories(dir_ / "config");
  // Copies rather than symbolic links, because /proc/PID/exe names the resolved file and
  // processes_running compares that path with the one in this folder.
  fs::copy_file(launcher_program(), dir_ / "karvolauncher.exe");
  fs::copy_file(wmic_program(), dir_ / "wmic.exe");
  fs::copy_file(argv_recorder_program(), dir_ / "karvogc.exe");
  write_file(dir_ / "client.ini", "[General]\nLaunchMode=1\n");
  write_file(dir_ / "config" / "config.ini", "[Product]\nvalue=1\n");
  // Base64 of {"pin":"1234","name":"tester","netBarCode":""}
  write_file(dir_ / "pin.dat", "eyJwaW4iOiIxMjM0IiwibmFtZSI6InRlc3RlciIsIm5ldEJhckNvZGUiOiIifQ==");
  fs::create_directories(runtime_dir());
  fs::permissions(runtime_dir(), fs::perms::owner_all);
  fs::create_directories(temp_.path() / "home");
  // The stand-in browser opener records its arguments, one a line.
  write_file(temp_.path() / "bin" / "xdg-open",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                 chat_file().string() + ".tmp' && mv '" + chat_file().string() + ".tmp' '" +
                 chat_file().string() + "'\n",
             true);
}

void Installation::RemoveMainClient() const { fs::remove(dir_ / "karvogc.exe"); }

void Installation::WriteFile(const std::string& name, const std::string& bytes) const {
  write_file(dir_ / name, bytes);
}

std::string Installation::ReadFile(const std::string& name) const { return read_file(dir_ / name); }

std::vector<std::string> Installation::ChatArguments() const {
  std::istringstream lines(read_file(chat_file()));
  std::vector<std::string> arguments;
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  return arguments;
}

std::map<std::string, std::string> Installation::Env() const {
  const char* path = getenv("PATH");
  return {{"XDG_RUNTIME_DIR", runtime_dir().string()},
          {"HOME", (temp_.path() / "home").string()},
          {"XDG_DATA_HOME", (temp_.path() / "home" / ".local" / "share").string()},
          {"LC_ALL", "en_US.UTF-8"},
          {"KARVO_ARGV_FILE", argv_file().string()},
          {"KARVO_ARGV_SLEEP", "60"},
          {"PATH", (temp_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

std::string Installation::LogText() const {
  std::string text;
  fs::path logs = dir_ / "wr_log";
  std::error_code ignored;
  // With the error code overload a missing log folder gives an empty range, hence "", instead of
  // an exception. Files are joined in directory order, which is unspecified.
  for (const auto& entry : fs::directory_iterator(logs, ignored)) text += read_file(entry.path());
  return text;
}

// --- LauncherRun ---

LauncherRun::LauncherRun(const Installation& installation, const VirtualDisplay* display,
                         std::vector<std::string> args) {
  std::map<std::string, std::string> env = installation.Env();
  if (display != nullptr) {
    for (const auto& [key, value] : display->Env()) env[key] = value;
  } else {
    // spawn_program can override an inherited variable but not remove it, which is why env -u is
    // put in front of the launcher further down.
    env["DISPLAY"] = "";
  }
  std::vector<std::string> argv{KARVO_E2E_NS_INIT, (temp_ / "exit_code").string(),
                                (installation.dir() / "karvolauncher.exe").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (display == nullptr) {
    // No display at all: the variables are removed, not only empty.
    argv.insert(argv.begin() + 2, {"/usr/bin/env", "-u", "DISPLAY", "-u", "XAUTHORITY"});
  }
  // Skips the helper and its exit file, keeping the launcher's command with any env -u prefix, so
  // RunSecond repeats it under the same conditions.
  launcher_argv_.assign(argv.begin() + 2, argv.end());
  env_ = env;
  pid_ = spawn_program(argv, env, (temp_ / "output").string());
}

int LauncherRun::RunSecond(std::chrono::milliseconds limit) const {
  // The namespace's first process is the only child of the outer one.
  std::string children = read_file("/proc/" + std::to_string(pid_) + "/task/" +
                                   std::to_string(pid_) + "/children");
  // The file lists pids separated by spaces: "4242 " gives 4242, and an empty or unreadable file
  // gives 0, which means there is no namespace to join.
  int init = std::atoi(children.c_str());
  if (init <= 0) return -1;
  // -p joins the process namespace and -m the mount namespace; without -m the second launcher
  // would see the host's /proc.
  std::vector<std::string> argv{"/usr/bin/nsenter", "-t", std::to_string(init), "-p", "-m", "--"};
  argv.insert(argv.end(), launcher_argv_.begin(), launcher_argv_.end());
  pid_t pid = spawn_program(argv, env_, (temp_ / "second_output").string());
  int status = 0;
  // WNOHANG returns 0 while the child runs. The call that returns pid also reaps it, and
  // wait_until does not ask again after a true answer.
  bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    kill_and_reap(pid);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

LauncherRun::~LauncherRun() { Stop(); }

void LauncherRun::Stop() {
  // Killing the outer helper makes the kernel kill the namespace's init through its parent-death
  // signal, and the end of init ends the processes inside.
  kill_and_reap(pid_);
  pid_ = -1;
}

// The helper renames the finished file into place, so its existence means the code can be read
// whole. The namespace itself may still be alive.
bool LauncherRun::Ended() const { return fs::exists(temp_ / "exit_code"); }

int LauncherRun::WaitExit(std::chrono::milliseconds limit) const {
  if (!wait_until([this] { return Ended(); }, limit)) return -1;
  return std::atoi(read_file(temp_ / "exit_code").c_str());
}

std::string LauncherRun::Output() const { return read_file(temp_ / "output"); }

// --- Processes ---

std::string process_executable(pid_t pid) {
  std::error_code error;
  std::string target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  if (error) return "";
  const std::string deleted = " (deleted)";
  // "/a/b (deleted)" becomes "/a/b"; a target no longer than the suffix is left alone.
  if (target.size() > deleted.size() &&
      target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
    target.resize(target.size() - deleted.size());
  }
  return target;
}

std::vector<pid_t> processes_running(const fs::path& executable) {
  // Compared as plain text with the kernel's path, so executable must be absolute and free of
  // symbolic links.
  const std::string wanted = executable.string();
  std::vector<pid_t> pids;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Keeps process folders such as "4242" and skips names such as "self". A process that ends
    // during the scan yields "" below and is passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    const std::string target = process_executable(pid);
    if (!target.empty() && target == wanted) pids.push_back(pid);
  }
  return pids;
}

std::string read_bytes(const fs::path& path) { return read_file(path); }

// --- Main client record ---

MainClientRecord read_main_client(const Installation& installation) {
  MainClientRecord record;
  std::string text = read_file(installation.argv_file());
  Json::Value root;
  Json::Reader reader;
  // A missing, empty or unparsable record returns with present still false, so callers can poll
  // until it is there.
  if (text.empty() || !reader.parse(text, root)) return record;
  record.present = true;
  record.exe = root["exe"].asString();
  for (const Json::Value& arg : root["argv"]) record.argv.push_back(arg.asString());
  return record;
}

void read_main_client_payload(const Installation& installation, Json::Value* payload) {
  const MainClientRecord client = read_main_client(installation);
  EXPECT_EQ(client.exe, (installation.dir() / "karvogc.exe").string());
  // A failed ASSERT returns from this function, leaving *payload unfilled; the EXPECT above
  // records its failure and goes on.
  ASSERT_EQ(client.argv.size(), 1u);
  ASSERT_TRUE(Json::Reader().parse(decode_main_client_payload(client.argv[0]), *payload));
}

std::string decode_main_client_payload(const std::string& argument) {
  const std::string prefix = "--data=";
  // compare also copes with arguments shorter than the prefix. For "--data=0a1b" the hex part
  // passed on is "0a1b".
  if (argument.compare(0, prefix.size(), prefix) != 0) return "";
  std::string hex = argument.substr(prefix.size());
  const std::string& key = tq_common::constants::payload_key;
  return tq_common::other_helper::rc4_hex_decrypt(hex.c_str(), int(hex.size()), key.c_str(),
                                                   int(key.size()));
}

}  // namespace e2e
