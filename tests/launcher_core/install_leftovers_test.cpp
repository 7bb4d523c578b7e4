// Fresh files that installs cut short left beside their targets: the next update run removes
// those where it installs, and nothing else; while another run installs there it removes none.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"
#include "support/install_temporaries.h"
#include "support/write_file.h"

extern char** environ;

using namespace update_test_kit;

namespace {

// Files a user keeps in the installation that resemble fresh files of some writer.
const char* const kUserFiles[] = {"bin/notes.txt", "bin/.hidden", "bin/.a.dat.Ab3dEf",
                                  "bin/.karvo-install-a.dat", "bin/.unzip-list"};

class InstallLeftoversTest : public ServedUpdateTest<> {
 protected:
  void SetUp() override { ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring())); }

  // A fresh file left by a copy over name that its process did not live to finish.
  fs::path LeaveCutShortCopy(const std::string& name) {
    fs::create_directories((app_ / name).parent_path());
    const fs::path left = test_support::leave_cut_short_copy(dir_.Write("source", "new"), app_ / name);
    EXPECT_FALSE(left.empty()) << name;
    return left;
  }

  void WriteUserFiles() {
    for (const char* name : kUserFiles) test_support::write_file(app_ / name, "the user's");
  }
  void ExpectUserFilesKept() {
    for (const char* name : kUserFiles) EXPECT_EQ(read_bytes(app_ / name), "the user's") << name;
  }
};

struct Case {
  const char* name;
  bool package;                        // the list holds a package unpacked into the installation
  std::vector<std::string> removed;    // cut-short copies over these names go
  std::vector<std::string> kept;       // these stay
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WhereTheRunInstallsTest : public InstallLeftoversTest,
                                public ::testing::WithParamInterface<Case> {};

TEST_P(WhereTheRunInstallsTest, TheRunRemovesTheLeftoversThereAndNothingElse) {
  const Case& c = GetParam();
  std::list<UpdateEntry> list{Serve("bin/a.dat", "new a")};
  if (c.package) {
    Json::Value entries(Json::arrayValue);
    entries.append(zip_entry("deep/er/p.txt", "packed"));
    make_zip(entries, www_ / "pack.zip");
    list.push_back(served_entry(www_ / "pack.zip", "pack.zip", server_.Url("/pack.zip"), app_));
  }
  std::vector<fs::path> removed, kept;
  for (const std::string& name : c.removed) removed.push_back(LeaveCutShortCopy(name));
  for (const std::string& name : c.kept) kept.push_back(LeaveCutShortCopy(name));
  WriteUserFiles();

  Run(list);

  EXPECT_EQ(core_.Codes(), std::vector<int>{kEventFinished});
  EXPECT_EQ(read_bytes(app_ / "bin/a.dat"), "new a");
  for (const fs::path& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  ExpectUserFilesKept();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhereTheRunInstallsTest,
    ::testing::Values(
        // Plain files: the folders of their targets only.
        Case{"plain_files", false, {"bin/a.dat", "bin/b.dat"}, {"other/c.dat", "bin/sub/d.dat"}},
        // A package: anywhere below its destination.
        Case{"package", true, {"bin/a.dat", "other/c.dat", "deep/er/q.txt"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The update runner on the same installation, held in its first download (a transfer that
// never ends), ended at scope end.
class RunnerInProgress {
 public:
  RunnerInProgress(const fs::path& app, const std::string& list_url) : app_(app) {
    std::string program = KARVO_UPDATE_RUNNER, dir = app.string(), url = list_url;
    char* argv[] = {program.data(), dir.data(), url.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~RunnerInProgress() { End(); }

  // True once the runner has begun its download.
  bool WaitDownloading() const {
    for (int i = 0; i < 3000 && pid_ > 0; ++i) {
      std::error_code error;
      for (const auto& file : fs::directory_iterator(app_ / "wr_log", error)) {
        if (read_bytes(file.path()).find("download file:") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  fs::path app_;
  pid_t pid_ = -1;
};

TEST_F(InstallLeftoversTest, WhileAnotherRunInstallsThereNoneIsRemoved) {
  const std::string stalled = server_.Url("/__slow/100000?chunk=1&amp;ms=1000");  // XML text
  UpdateEntry slow;
  slow.name = L"bin/slow.dat";
  slow.size = 100000;
  slow.md5 = L"00000000000000000000000000000000";
  slow.url = stalled;
  write_bytes(www_ / "list.xml", list_xml({slow}));
  RunnerInProgress other(app_, server_.Url("/list.xml"));
  ASSERT_TRUE(other.WaitDownloading());
  // Made after the other run began (whose own clean-up would have taken it): it stands for a
  // fresh file of that run as much as for a leftover.
  const fs::path left = LeaveCutShortCopy("bin/a.dat");
  Run({Serve("bin/a.dat", "new a")});
  EXPECT_EQ(core_.Codes(), std::vector<int>{kEventFinished});
  ASSERT_TRUE(other.Running());
  EXPECT_TRUE(fs::exists(left));  // it might have been the other run's

  other.End();
  Run({Serve("bin/b.dat", "new b")});
  EXPECT_FALSE(fs::exists(left));
}

}  // namespace
