// Pass 2 prepares the copies of plain files ahead of their turn; what is installed must still be
// what installing one entry after the other in list order gives.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/ordered_installer.h"
#include "launcher_core/update_failure.h"
#include "launcher_core/update_test_kit.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"

using namespace update_test_kit;

namespace {

class UpdateInstallOrderTest : public ServedUpdateTest<> {
 protected:
  void SetUp() override { ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring())); }

  int HiddenFiles() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(app_)) {
      count += entry.path().filename().string()[0] == '.';
    }
    return count;
  }
};

// Many more files than are prepared at once, the copy of one in the middle failing: the files
// before it are installed, the ones after keep their old content, and one failure is reported.
TEST_F(UpdateInstallOrderTest, CopyFailingInALongRunInstallsExactlyTheFilesBeforeIt) {
  const int count = 3 * static_cast<int>(launcher_core::OrderedInstaller::kMaxQueued);
  const int failing = count / 2;
  std::list<UpdateEntry> list;
  for (int i = 0; i < count; ++i) {
    const std::string name = "files/f" + std::to_string(i);
    list.push_back(Serve(name, "new " + std::to_string(i)));
    write_bytes(app_ / name, "old " + std::to_string(i));
  }
  fs::remove(app_ / ("files/f" + std::to_string(failing)));
  write_bytes(app_ / ("files/f" + std::to_string(failing)) / "keeps-the-folder", "");

  Run(list);

  for (int i = 0; i < count; ++i) {
    const fs::path target = app_ / ("files/f" + std::to_string(i));
    if (i == failing) {
      EXPECT_TRUE(fs::is_directory(target));
    } else {
      EXPECT_EQ((i < failing ? "new " : "old ") + std::to_string(i), read_bytes(target)) << i;
    }
  }
  EXPECT_EQ(1, core_.Count(kEventFailed));
  EXPECT_EQ(0, core_.Count(kEventFinished));
  EXPECT_EQ("scene[1001]code[" + std::to_string(EISDIR) + "]desc[]", core_.last_report);
  EXPECT_EQ(1, log_.Count("CopyFile file failed: " + std::to_string(EISDIR)));
  EXPECT_EQ(1, log_.Count("CopyFile file failed"));
  EXPECT_EQ(0, HiddenFiles());
}

// Entries whose result depends on the ones before them: a package that unpacks over a plain file
// listed before it, a plain file whose download an earlier entry replaces, a file in a folder that
// a later entry creates. Each must see the earlier entries in place.
TEST_F(UpdateInstallOrderTest, EntrySeesTheEntriesBeforeItInPlace) {
  Json::Value entries(Json::arrayValue);
  entries.append(zip_entry("packed.txt", "from the package"));
  make_zip(entries, www_ / "pack.zip");
  UpdateEntry package = served_entry(www_ / "pack.zip", "pack.zip", server_.Url("/pack.zip"), app_);
  // "update/dep.bin" is installed over the download of "dep.bin", which is copied after it.
  std::list<UpdateEntry> list = {
      Serve("packed.txt", "plain"), package, Serve("update/dep.bin", "installed first"),
      Serve("dep.bin", "downloaded"), Serve("new/dir/file", "in a new folder")};

  Run(list);

  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
  EXPECT_EQ("from the package", read_bytes(app_ / "packed.txt"));
  EXPECT_EQ("installed first", read_bytes(app_ / "dep.bin"));
  EXPECT_EQ("in a new folder", read_bytes(app_ / "new/dir/file"));
  EXPECT_EQ(0, HiddenFiles());
}

// The folder of an entry cannot be made (a file stands where it must be): the entries before it
// are installed, then the run fails as for any exception.
TEST_F(UpdateInstallOrderTest, FolderThatCannotBeMadeEndsTheRunAfterTheEntriesBeforeIt) {
  write_bytes(app_ / "blocker", "a file where a folder must be made");
  Run({Serve("a.bin", "alpha"), Serve("b.bin", "beta"), Serve("blocker/x.bin", "x"),
       Serve("c.bin", "gamma")});

  EXPECT_EQ("alpha", read_bytes(app_ / "a.bin"));
  EXPECT_EQ("beta", read_bytes(app_ / "b.bin"));
  EXPECT_FALSE(fs::exists(app_ / "c.bin"));
  EXPECT_EQ(1, core_.Count(kEventFailed));
  EXPECT_EQ(0, core_.Count(kEventFinished));
  EXPECT_EQ("scene[1001]code[" + std::to_string(launcher_core::kFailureWorkerError) + "]desc[]",
            core_.last_report);
  EXPECT_EQ(0, HiddenFiles());
}

}  // namespace
