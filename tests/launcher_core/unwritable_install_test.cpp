// An installation folder that the user cannot write: the whole update runs in a process of its
// own as the user nobody, on a folder and files that root owns. The update fails with 1001 (the
// runner's exit status 1), it neither hangs nor crashes, and the installed file stays as it was;
// also when the download folder is writable and only the install is refused.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"
#include "launcher_core/update_runner_as_nobody.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

using namespace update_test_kit;
using test_support::TestServer;

namespace {


class UnwritableInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the update as another user";
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    write_bytes(app_ / "a.bin", "old a");
    fs::create_directories(app_ / "config");
    fs::create_directories(app_ / "update");
    fs::create_directories(app_ / "wr_log");
    write_bytes(www_ / "a.bin", "new a");
    UpdateEntry entry = served_entry(www_ / "a.bin", "a.bin", server_.Url("/a.bin"), app_);
    write_bytes(www_ / "list.xml", list_xml({entry}));
  }

  int RunAsNobody() { return run_update_as_nobody(app_, server_.Url("/list.xml")); }

  test_support::TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path www_ = dir_ / "www";
  TestServer server_{served_folder(www_)};
};

TEST_F(UnwritableInstallTest, NothingWritableFailsTheUpdate) {
  const int status = RunAsNobody();
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ("old a", read_bytes(app_ / "a.bin"));
  bool list_read = false;  // the runner itself ran, not only the user switch that starts it
  for (const Json::Value& request : server_.Requests()) list_read |= request["path"] == "/list.xml";
  EXPECT_TRUE(list_read);
}

TEST_F(UnwritableInstallTest, WritableDownloadFolderStillFailsAtTheInstall) {
  ASSERT_EQ(0, chown((app_ / "update").c_str(), kNobody, kNobody));
  ASSERT_EQ(0, chown((app_ / "wr_log").c_str(), kNobody, kNobody));
  const int status = RunAsNobody();
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ("new a", read_bytes(app_ / "update" / "a.bin"));  // the download itself went through
  EXPECT_EQ("old a", read_bytes(app_ / "a.bin"));
}

}  // namespace
