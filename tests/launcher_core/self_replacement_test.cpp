#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"
#include "programs/test_process.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/update_copy_lock.h"
#include "tq_common/other/path_helper.h"

using namespace update_test_kit;

namespace {

const wchar_t kPayload[] = L"9F3A0C17B2E45D6688AA01FE";

// Fixes the launch arguments to a known text, which the test then expects unchanged in the record
// of the started copy.
class PayloadCore : public LauncherCoreWrapper {
 public:
  std::wstring GetRenameLaunchArgs() override { return kPayload; }
};

// An installation folder app/ whose launcher (exe_path) is a copy of the argv recorder, which the
// started update copy then is too: it records its argv in argv.json and sleeps.
class SelfReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the permissions check on the copy independent of the umask the tests are run with.
    saved_umask_ = ::umask(022);
    fs::create_directories(app_);
    ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring()));
    ::setenv("KARVO_ARGV_FILE", record_.c_str(), 1);
    ::setenv("KARVO_ARGV_SLEEP", "30", 1);
  }
  void TearDown() override {
    // The check matters: kill with pid 0 would signal the whole process group, the test program
    // included.
    if (started_pid_ > 0) ::kill(started_pid_, SIGKILL);
    ::umask(saved_umask_);
  }

  fs::path Launcher() const { return fs::path(core_.exe_path); }
  fs::path Copy() const { return fs::path(core_.update_exe_path); }
  void InstallLauncher() {
    test_programs::CopyProgram(KARVO_ARGV_RECORDER, app_, Launcher().filename().string());
  }

  // The record of the started copy; its process is killed at the end of the test.
  Json::Value StartedRecord() {
    Json::Value record;
    Json::Reader().parse(test_programs::WaitForFile(record_), record);
    // A record without a pid reads as 0, and TearDown then sends no signal.
    started_pid_ = record["pid"].asInt();
    return record;
  }

  // Declared first, so it is taken before the other members are made and released after they are
  // gone. Copies are counted whatever folder they run from, so one started by another test would
  // change the result.
  test_support::UpdateCopyLock lock_;
  test_support::TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path record_ = dir_ / "argv.json";
  test_support::TestLogger log_;
  PayloadCore core_;
  pid_t started_pid_ = 0;
  mode_t saved_umask_ = 0;
};

TEST_F(SelfReplacementTest, CopyIsMadeFreshAndStartedWithThePayloadAsItsWholeCommandLine) {
  InstallLauncher();
  write_bytes(Copy(), "leftover of an earlier run");
  // The leftover is not executable. If its mode survived, the new copy could not be started.
  fs::permissions(Copy(), fs::perms(0600));

  ASSERT_TRUE(core_.RenameLaunch());

  const Json::Value record = StartedRecord();
  // The payload is argv[0] itself; no program name comes before it.
  ASSERT_EQ(1u, record["argv"].size());
  EXPECT_EQ(tq_common::other_helper::wide_to_utf8(kPayload), record["argv"][0].asString());
  EXPECT_EQ(Copy().string(), record["exe"].asString());
  EXPECT_EQ(read_bytes(Launcher()), read_bytes(Copy()));
  EXPECT_EQ(fs::perms(0755), fs::status(Copy()).permissions());
  EXPECT_EQ(0, log_.Count("FATAL"));
}

struct FailureCase {
  const char* what;
  const char* launcher_content;  // null: no launcher file at exe_path
  // The errno value that the log line must contain.
  int error;
};

class RenameLaunchFailure : public SelfReplacementTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RenameLaunchFailure, LogsFatalAndRemovesTheCopy) {
  const FailureCase& c = GetParam();
  if (c.launcher_content != nullptr) write_bytes(Launcher(), c.launcher_content);
  write_bytes(Copy(), "leftover of an earlier run");

  EXPECT_FALSE(core_.RenameLaunch());

  // Gone in both cases, even where no launcher could be copied and only the leftover was there.
  EXPECT_FALSE(fs::exists(Copy()));
  EXPECT_EQ(1, log_.Count("[FATAL]"));
  EXPECT_EQ(1, log_.Count("[launcher_core][LauncherCoreWrapper::RenameLaunch][")) << log_.Text();
  // ENOENT comes from the copying step, EACCES from starting a copy that is not a program.
  EXPECT_EQ(1, log_.Count("RenameLaunch FAILED[" + std::to_string(c.error) + "]")) << log_.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameLaunchFailure,
                         ::testing::Values(FailureCase{"copy_cannot_be_made", nullptr, ENOENT},
                                           FailureCase{"copy_cannot_start", "no program", EACCES}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.what);
                         });

TEST_F(SelfReplacementTest, RunningCopyIsCountedFromTheSecondOnInAnyLetterCase) {
  EXPECT_FALSE(core_.IsUpdateCopyRunning());

  const std::string lower =
      test_programs::CopyProgram(KARVO_ARGV_RECORDER, dir_ / "one", "__update__.exe");
  test_programs::Child first(lower, {"__update__.exe"});
  ASSERT_TRUE(first.running());
  // One running copy is not enough; the answer turns true at two.
  EXPECT_FALSE(core_.IsUpdateCopyRunning());

  const std::string upper =
      test_programs::CopyProgram(KARVO_ARGV_RECORDER, dir_ / "two", "__UPDATE__.EXE");
  // Another folder and another letter case: only the file name counts, and its case is ignored.
  test_programs::Child second(upper, {"__UPDATE__.EXE"});
  ASSERT_TRUE(second.running());
  EXPECT_TRUE(core_.IsUpdateCopyRunning());

  first.Kill();
  EXPECT_FALSE(core_.IsUpdateCopyRunning());
}

TEST_F(SelfReplacementTest, StartedCopyBesideAnotherCountsAsTwo) {
  InstallLauncher();
  ASSERT_TRUE(core_.RenameLaunch());
  StartedRecord();
  // The argv[0] of this copy is the payload and not its file name, yet with the second process
  // below it makes two. The count therefore cannot go by argv[0].
  EXPECT_FALSE(core_.IsUpdateCopyRunning());

  const std::string other =
      test_programs::CopyProgram(KARVO_ARGV_RECORDER, dir_ / "other", "__update__.exe");
  test_programs::Child second(other, {"__update__.exe"});
  EXPECT_TRUE(core_.IsUpdateCopyRunning());
}

TEST_F(SelfReplacementTest, DeleteUpdateCopyRemovesTheRunningCopysFile) {
  InstallLauncher();
  ASSERT_TRUE(core_.RenameLaunch());
  StartedRecord();

  core_.DeleteUpdateCopy();

  EXPECT_FALSE(fs::exists(Copy()));
  // Signal 0 sends nothing and only asks whether the process exists: the file is gone while the
  // program runs on.
  EXPECT_EQ(0, ::kill(started_pid_, 0));
  core_.DeleteUpdateCopy();  // nothing there any more: nothing happens
}

// "\\" is a legal character of a Linux folder name: the copy in such an installation folder is
// made, started, counted and removed like any other.
class SelfReplacementInBackslashFolder : public SelfReplacementTest {
 protected:
  SelfReplacementInBackslashFolder() { app_ = dir_ / "a\\b" / "app"; }
};

TEST_F(SelfReplacementInBackslashFolder, CopyIsStartedCountedAndRemoved) {
  InstallLauncher();
  ASSERT_TRUE(core_.RenameLaunch());
  EXPECT_EQ(Copy().string(), StartedRecord()["exe"].asString());
  EXPECT_EQ(Copy(), app_ / "__update__.exe");
  EXPECT_FALSE(core_.IsUpdateCopyRunning());

  const std::string other =
      test_programs::CopyProgram(KARVO_ARGV_RECORDER, dir_ / "a\\b" / "other", "__update__.exe");
  test_programs::Child second(other, {"__update__.exe"});
  ASSERT_TRUE(second.running());
  EXPECT_TRUE(core_.IsUpdateCopyRunning());

  core_.DeleteUpdateCopy();
  EXPECT_FALSE(fs::exists(Copy()));
  EXPECT_EQ(0, log_.Count("FATAL"));
}

TEST_F(SelfReplacementTest, CopyIsNeededForTheLauncherItselfOrTheWholeProduct) {
  // The name of the running test program takes the launcher's place here.
  const std::wstring self = tq_common::other_helper::get_exe_name();
  std::wstring capitals = self;
  for (wchar_t& c : capitals) c = static_cast<wchar_t>(std::towupper(c));
  struct Case {
    std::vector<std::wstring> names;
    // A name counts only as a whole and without a folder: the program's own name under bin does
    // not, nor does product.zip with a further ending. Letter case makes no difference, and one
    // matching entry among others is enough.
    bool needed;
  } cases[] = {
      {{}, false},
      {{L"bin/data.pak", L"readme.txt"}, false},
      {{L"bin/data.pak", L"PRODUCT.ZIP"}, true},
      {{capitals}, true},
      {{L"bin/" + self, L"bin\\" + self}, false},
      {{L"product.zip.bak"}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty list, or entries of the case before would decide the answer.
    core_.update_list.clear();
    for (const std::wstring& name : c.names) {
      UpdateEntry entry;
      entry.name = name;
      core_.update_list.push_back(entry);
    }
    EXPECT_EQ(c.needed, core_.NeedRenameLaunch())
        << (c.names.empty() ? std::string("(empty)")
                            : tq_common::other_helper::wide_to_utf8(c.names.back()));
  }
}

}  // namespace
