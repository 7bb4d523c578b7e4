// Crash safety of a real update: the runner is killed with SIGKILL at 20 random instants of one
// run after another, or at the first sign of its install; the runs after it finish the update and
// leave no fresh file of a cut-short install behind. The seed is printed; KARVO_CRASH_SEED repeats
// a run. More kill points: tools/update_crash_tool.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"
#include "platform/unique_fd.h"
#include "support/install_temporaries.h"
#include "support/temp_dir.h"
#include "support/update_crash_check.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using update_test_kit::read_bytes;

TEST(UpdateCrashTest, EveryKilledRunLeavesOldOrNewFilesAndTheLastFinishes) {
  test_support::TempDir work;
  test_support::CrashCheckOptions options;
  options.runner = KARVO_UPDATE_RUNNER;
  options.work = work.path();
  options.files = 120;
  options.kills = 20;
  const char* seed = std::getenv("KARVO_CRASH_SEED");
  options.seed = seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                                 : std::random_device()();
  std::printf("seed %u\n", options.seed);

  const test_support::CrashCheckResult result = test_support::run_crash_check(options);

  ASSERT_EQ("", result.error);
  for (const std::string& line : result.kill_points) std::printf("%s\n", line.c_str());
  EXPECT_TRUE(result.violations.empty());
  for (const std::string& violation : result.violations) ADD_FAILURE() << violation;
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(test_support::left_temporaries(work / "app"), std::vector<fs::path>{});
}

// --- Killed at the first fresh file of the install ---

// The update runner on an installation; killed at scope end when it still runs.
class Runner {
 public:
  Runner(const fs::path& app, const std::string& list_url) {
    std::string program = KARVO_UPDATE_RUNNER, dir = app.string(), url = list_url;
    char* argv[] = {program.data(), dir.data(), url.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Runner() { Kill(); }

  bool started() const { return pid_ > 0; }
  bool Ended() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return pid_ <= 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }
  // The exit status once it has ended by itself.
  int Wait() {
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid_ > 0) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return status_;
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Waits for the first hidden file made in folder while runner runs and kills it at once; false
// when the runner ended first.
bool kill_at_first_fresh_file(Runner& runner, const fs::path& folder) {
  platform::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch.valid() || ::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE) < 0) {
    return false;
  }
  alignas(inotify_event) char events[4096];
  while (!runner.Ended()) {
    pollfd ready{watch.get(), POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const ssize_t got = ::read(watch.get(), events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && event->name[0] == '.') {
        runner.Kill();
        return true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

struct KillCase {
  const char* name;
  bool package;  // the files come in one package, else as plain files
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledInTheInstallTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledInTheInstallTest, TheNextRunFinishesAndLeavesNoFreshFile) {
  test_support::TempDir work;
  const fs::path www = work / "www", app = work / "app";
  const fs::path folder = app / "bin";
  fs::create_directories(folder);
  test_support::TestServer server(update_test_kit::served_folder(www));
  std::mt19937 random(7);
  std::list<UpdateEntry> list;
  Json::Value packed(Json::arrayValue);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 24; ++i) {
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    const std::string name = "bin/f" + std::to_string(i) + ".bin";
    files.emplace_back(name, bytes);
    if (GetParam().package) {
      packed.append(update_test_kit::zip_entry(name, bytes));
    } else {
      update_test_kit::write_bytes(www / name, bytes);
      list.push_back(update_test_kit::served_entry(www / name, name, server.Url("/" + name), app));
    }
  }
  if (GetParam().package) {
    update_test_kit::make_zip(packed, www / "pack.zip");
    list.push_back(
        update_test_kit::served_entry(www / "pack.zip", "pack.zip", server.Url("/pack.zip"), app));
  }
  update_test_kit::write_bytes(www / "list.xml", update_test_kit::list_xml(list));

  {
    Runner killed(app, server.Url("/list.xml"));
    ASSERT_TRUE(killed.started());
    ASSERT_TRUE(kill_at_first_fresh_file(killed, folder));
  }
  ASSERT_NE(test_support::left_temporaries(app), std::vector<fs::path>{});  // the cut-short install

  Runner next(app, server.Url("/list.xml"));
  EXPECT_EQ(next.Wait(), 0);
  for (const auto& [name, bytes] : files) EXPECT_TRUE(read_bytes(app / name) == bytes) << name;
  EXPECT_EQ(test_support::left_temporaries(app), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledInTheInstallTest,
                         ::testing::Values(KillCase{"plain_files", false},
                                           KillCase{"package", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
