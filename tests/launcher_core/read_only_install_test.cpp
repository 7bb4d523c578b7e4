// Installed files without write permission, in an installation folder that the user owns: a later
// update replaces them, both as a plain file of the list and as an entry of a zip package, and the
// entry's own read-only mode is kept on the new file. The update runs in a process of its own as
// the user nobody (root writes every file whatever its mode).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"
#include "launcher_core/update_runner_as_nobody.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

using namespace update_test_kit;
using test_support::TestServer;

namespace {


mode_t mode_of(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class ReadOnlyInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the update as another user";
    fs::permissions(dir_.path(), fs::perms(0755));
    write_bytes(app_ / "plain.bin", "old plain");
    write_bytes(app_ / "sub" / "packed.txt", "old packed");
    fs::create_directories(app_ / "config");
    fs::create_directories(app_ / "update");
    fs::create_directories(app_ / "wr_log");
    ::chmod((app_ / "plain.bin").c_str(), 0444);
    ::chmod((app_ / "sub" / "packed.txt").c_str(), 0444);
    ASSERT_EQ(0, ::chown(app_.c_str(), kNobody, kNobody));
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(app_)) {
      ASSERT_EQ(0, ::lchown(item.path().c_str(), kNobody, kNobody));
    }

    write_bytes(www_ / "plain.bin", "new plain");
    Json::Value entries(Json::arrayValue);
    Json::Value packed = zip_entry("sub/packed.txt", "new packed");
    packed["external_attr"] = 0x21;  // read-only, archive
    entries.append(packed);
    make_zip(entries, www_ / "data.zip");
    write_bytes(www_ / "list.xml",
                list_xml({served_entry(www_ / "plain.bin", "plain.bin", server_.Url("/plain.bin"), app_),
                          served_entry(www_ / "data.zip", "data.zip", server_.Url("/data.zip"), app_)}));
  }

  int RunAsNobody() { return run_update_as_nobody(app_, server_.Url("/list.xml")); }

  test_support::TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path www_ = dir_ / "www";
  TestServer server_{served_folder(www_)};
};

TEST_F(ReadOnlyInstallTest, PlainFileAndPackageEntryReplaceReadOnlyFiles) {
  const int status = RunAsNobody();
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the update is installed";

  EXPECT_EQ("new plain", read_bytes(app_ / "plain.bin"));
  EXPECT_EQ("new packed", read_bytes(app_ / "sub" / "packed.txt"));
  EXPECT_EQ(0444u, mode_of(app_ / "sub" / "packed.txt")) << "the entry's read-only attribute";
}

}  // namespace
