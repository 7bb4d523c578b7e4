// An update on a disk that fills up: the installation folder on a tmpfs of a few MiB. Whether the
// download or the install is the write that does not fit, the update fails with 1001 and every
// installed file keeps its old content. Skipped where the machine allows no mount.
#include <sys/mount.h>

#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"

using namespace update_test_kit;

namespace {

const size_t kMiB = 1024 * 1024;
const size_t kDiskBytes = 4 * kMiB;

// A size-limited tmpfs mounted on a folder, unmounted at scope end.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    const std::string options = "size=" + std::to_string(kDiskBytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

std::string bytes_of(size_t count, char c) { return std::string(count, c); }

class UpdateDiskFullTest : public ServedUpdateTest<> {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << "no tmpfs mount allowed here";
    write_bytes(app_ / "keep.bin", "kept");
    write_bytes(app_ / "b.bin", "old b");
    ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring()));
  }

  void Update(const std::list<UpdateEntry>& list) {
    write_bytes(www_ / "list.xml", list_xml(list));
    core_.xml_url = server_.Url("/list.xml");
    ASSERT_TRUE(core_.StartUpdate());
    core_.WaitForWorker();
  }
  void ExpectFailedAndUntouched() {
    EXPECT_EQ(1, core_.Count(kEventFailed));
    EXPECT_EQ(0, core_.Count(kEventFinished));
    EXPECT_EQ("kept", read_bytes(app_ / "keep.bin"));
    EXPECT_EQ("old b", read_bytes(app_ / "b.bin"));
    EXPECT_FALSE(fs::exists(app_ / "a.bin"));
  }

  SmallDisk disk_{app_};
};

TEST_F(UpdateDiskFullTest, DownloadThatDoesNotFit) {
  Update({Serve("b.bin", "new b"), Serve("a.bin", bytes_of(kDiskBytes + kMiB, 'a'))});
  ExpectFailedAndUntouched();
}

// Both downloads fit; installing the second needs room for a second copy of it.
TEST_F(UpdateDiskFullTest, InstallThatDoesNotFit) {
  Update({Serve("b.bin", bytes_of(kDiskBytes * 5 / 8, 'b')), Serve("a.bin", "new a")});
  EXPECT_EQ(1, core_.Count(kEventFailed));
  EXPECT_EQ(0, core_.Count(kEventFinished));
  EXPECT_EQ("kept", read_bytes(app_ / "keep.bin"));
  EXPECT_EQ("old b", read_bytes(app_ / "b.bin"));
  EXPECT_FALSE(fs::exists(app_ / "a.bin"));  // the list order installs a.bin after b.bin
  for (const fs::directory_entry& entry : fs::directory_iterator(app_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "keep.bin" || name == "b.bin" || name == "config" || name == "update")
        << "left behind: " << name;
  }
}

}  // namespace
