/*
 * Kills an update again and again at random instants and checks after each kill that every listed
 * file is whole. run_crash_check serves random files with their list, times undisturbed runs on a
 * copy of the old installation to scale the kill instants, then starts, kills and inspects in a
 * loop. The installation folder is kept between runs, so each run continues from what the killed
 * one left. A last run without a kill must bring every file to its new content.
 */
#include "support/update_crash_check.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/test_server.h"
#include "support/write_file.h"
#include "tq_common/other/file_helper.h"

extern char** environ;

namespace test_support {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// name is relative and uses forward slashes. The same name is looked up below the served folder,
// the installation and its update folder.
struct ListedFile {
  std::string name;
  std::wstring new_md5;
  std::wstring old_md5;  // empty: the file does not exist before the update
};

// Keeps the low byte of each draw. The kill delays come from the same generator, so changing the
// number or order of draws here changes them for a given seed.
std::string random_bytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// inspect also calls this for downloads that may not exist and counts them by comparison, so the
// result for such a file must not equal a real digest.
std::wstring md5_of(const fs::path& path) {
  return tq_common::other_helper::get_file_md5(path.wstring().c_str());
}

// The served files, their list and the old installation.
std::vector<ListedFile> lay_out(const CrashCheckOptions& options, const fs::path& www,
                                const fs::path& app, const std::string& base_url,
                                std::mt19937& random) {
  std::vector<ListedFile> files;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><Product>\n";
  for (int i = 0; i < options.files; ++i) {
    char file_name[32];
    std::snprintf(file_name, sizeof file_name, "file%03d.bin", i);
    // Every fourth file lies in one of five folders that do not exist before the update.
    const std::string name =
        i % 4 == 3 ? "sub" + std::to_string(i % 5) + "/" + file_name : std::string(file_name);
    // For i = 7 the name is sub2/file007.bin, since 7 % 4 is 3 and 7 % 5 is 2; for i = 8 it is
    // plain file008.bin.
    ListedFile file{name, L"", L""};
    // Sizes run from 16 KiB to one byte under 128 KiB.
    const size_t size = 16 * 1024 + random() % (112 * 1024);
    write_file(www / name, random_bytes(random, size));
    file.new_md5 = md5_of(www / name);
    // Files 0, 3, 6 and so on are new to the installation and keep an empty old_md5. The others
    // get an older version of 1 byte to 96 KiB with unrelated content.
    if (i % 3 != 0) {
      write_file(app / name, random_bytes(random, 1 + random() % (96 * 1024)));
      file.old_md5 = md5_of(app / name);
    }
    // Copying the digest from wide to narrow characters works because it is plain ASCII, and the
    // generated names need no XML escaping.
    xml += "<File><N>" + file.name + "</N><M>" + std::string(file.new_md5.begin(), file.new_md5.end()) +
           "</M><L>" + std::to_string(size) + "</L><URL>" + base_url + name + "</URL></File>\n";
    files.push_back(file);
  }
  write_file(www / "list.xml", xml + "</Product></UpdateList>\n");
  return files;
}

// posix_spawn takes pointers to non-const characters, so the arguments are copied into local
// strings, which need to live only until the call returns.
pid_t start_runner(const std::string& runner, const fs::path& app, const std::string& list_url) {
  std::string app_text = app.string();
  std::string url = list_url;
  std::string program = runner;
  char* argv[] = {program.data(), app_text.data(), url.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, runner.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// Waits for the runner up to limit; its exit status, or -1 when it still runs.
int wait_runner(pid_t pid, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    // Polling every 0.2 ms keeps the kill close to the chosen instant. A run ended by a signal
    // gives 128 plus its number, so SIGKILL gives 137. On -1 the child has not been reaped, and
    // the caller must pass it to kill_runner.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The runner may end by itself just before the signal. Its pid stays reserved until the waitpid
// here, so the signal cannot reach another process.
int kill_runner(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A listed file counts as new, old or absent, or else is reported as a violation. downloaded is
// counted apart from these and may overlap with them.
struct State {
  int new_files = 0;
  int old_files = 0;
  int absent = 0;
  int downloaded = 0;
};

// Checks every listed file of the installation; adds what breaks the rule to violations.
State inspect(const std::vector<ListedFile>& files, const fs::path& app, const std::string& when,
              std::vector<std::string>* violations) {
  State state;
  for (const ListedFile& file : files) {
    // Counts complete downloads in the update folder. A partial one has another digest and is no
    // violation.
    if (md5_of(app / "update" / file.name) == file.new_md5) ++state.downloaded;
    std::error_code error;
    if (!fs::exists(app / file.name, error)) {
      ++state.absent;
      // Absence breaks the rule only for a file that existed before the update; a new file may
      // still be missing after a kill.
      if (!file.old_md5.empty()) violations->push_back(when + ": " + file.name + " is missing");
      continue;
    }
    const std::wstring md5 = md5_of(app / file.name);
    if (md5 == file.new_md5) {
      ++state.new_files;
    } else if (!file.old_md5.empty() && md5 == file.old_md5) {
      ++state.old_files;
    } else {
      // This catches a file cut short or half overwritten, and any content at all in a new file
      // other than the final one.
      violations->push_back(when + ": " + file.name + " is neither its old nor its new content");
    }
  }
  return state;
}

// The runner's log records (for a run that went wrong).
std::string runner_records(const fs::path& app) {
  std::string text;
  std::error_code error;
  // With the error code passed in, a missing log folder gives an empty text instead of an
  // exception that would hide the real failure.
  for (const auto& entry : fs::directory_iterator(app / "wr_log", error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

CrashCheckResult run_crash_check(const CrashCheckOptions& options) {
  CrashCheckResult result;
  try {
    std::mt19937 random(options.seed);
    const fs::path www = options.work / "www";
    const fs::path app = options.work / "app";
    const fs::path calibration = options.work / "calibration";
    fs::create_directories(www);
    fs::create_directories(app);
    TestServerOptions served;
    served.root = www.string();
    TestServer server(served);
    const std::vector<ListedFile> files = lay_out(options, www, app, server.Url("/"), random);
    const std::string list_url = server.Url("/list.xml");

    // One undisturbed run on a copy of the old installation, and a second one that finds nothing
    // to do, give the scale of the kill instants: the start-up, then the work.
    fs::copy(app, calibration, fs::copy_options::recursive);
    Clock::duration whole{}, start_up{};
    // The order matters: the first run installs everything and must return 0, so that the second
    // finds nothing to update, returns 2 and measures the start-up alone.
    for (int expected : {0, 2}) {
      const Clock::time_point start = Clock::now();
      pid_t pid = start_runner(options.runner, calibration, list_url);
      if (pid < 0) throw std::runtime_error("cannot start " + options.runner);
      const int status = wait_runner(pid, std::chrono::minutes(5));
      (expected == 0 ? whole : start_up) = Clock::now() - start;
      if (status != expected) {
        // A negative status means the run was still going after five minutes and has not been
        // reaped.
        if (status < 0) kill_runner(pid);
        throw std::runtime_error("an undisturbed run ended with " + std::to_string(status) +
                                 "; its records:\n" + runner_records(calibration));
      }
    }
    fs::remove_all(calibration);
    pid_t pid = -1;

    // One kill in five lands in the start-up; the others after it, within a share of the whole
    // work that lets the kills spread over it, pass 1 and pass 2 alike.
    State state = inspect(files, app, "before", &result.violations);
    // Inside this loop the name kill is the counter and hides the system call, so signals go
    // through kill_runner.
    for (int kill = 1; kill <= options.kills; ++kill) {
      const double start_up_ms = milliseconds(start_up);
      // With a whole run of 1000 ms, a start-up of 100 ms and 20 kills, the share is 3.5 * 900 /
      // 20 = 157.5 ms, so the later kills fall between 100 and 257.5 ms. About 16 of them at 79 ms
      // of work on average add up to some 1.4 times the full work, enough to reach its end.
      const double share_ms = 3.5 * milliseconds(whole - start_up) / options.kills;
      const double delay_ms =
          std::uniform_int_distribution<int>(0, 4)(random) == 0
              ? std::uniform_real_distribution<double>(0, start_up_ms)(random)
              : start_up_ms + std::uniform_real_distribution<double>(0, share_ms)(random);
      pid = start_runner(options.runner, app, list_url);
      if (pid < 0) throw std::runtime_error("cannot start " + options.runner);
      const int ended = wait_runner(
          pid, std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double, std::milli>(delay_ms)));
      // A runner that finished before the instant has already been reaped by wait_runner, so its
      // pid must not be signalled any more.
      if (ended < 0) kill_runner(pid);
      const std::string when = "kill " + std::to_string(kill);
      state = inspect(files, app, when, &result.violations);
      char line[200];
      std::snprintf(line, sizeof line, "%s at %.1f ms%s: %d new, %d old, %d absent, %d downloaded",
                    when.c_str(), delay_ms,
                    ended < 0 ? "" : (" (ended by itself: " + std::to_string(ended) + ")").c_str(),
                    state.new_files, state.old_files, state.absent, state.downloaded);
      result.kill_points.push_back(line);
    }

    // The final run gets five minutes and has to repair whatever state the kills left behind.
    pid = start_runner(options.runner, app, list_url);
    if (pid < 0) throw std::runtime_error("cannot start " + options.runner);
    const int last = wait_runner(pid, std::chrono::minutes(5));
    if (last < 0) kill_runner(pid);
    state = inspect(files, app, "after the last run", &result.violations);
    result.kill_points.push_back("last run ended with " + std::to_string(last) + ": " +
                                 std::to_string(state.new_files) + " of " +
                                 std::to_string(options.files) + " new");
    // Status 2 is as good as 0 here, because an earlier run may already have installed the last
    // file. Either way every file must have its new content.
    result.finished = (last == 0 || last == 2) && state.new_files == options.files;
  } catch (const std::exception& error) {
    // Failures of the set-up, of starting the runner or of the timing runs end up here as text.
    // Violations and kill points gathered before that stay in the result.
    result.error = error.what();
  }
  return result;
}

}  // namespace test_support
