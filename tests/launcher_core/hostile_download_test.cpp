// Hostile answers to the downloads of an update (tests/servers/hostile_server.py): a length that
// lies either way, a body cut off, a body that never ends (fast, or a few bytes a second), a HEAD
// length that differs from the GET. None is taken as a good file: the update fails with 1001, the
// installed file keeps its old content, and nothing is installed from the download folder.
#include <sys/stat.h>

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

const char kOld[] = "old installed content";
const char kNew[] = "the new content!";  // 16 bytes: the slow endless answer passes it in 2 s

struct DownloadCase {
  const char* answer;
  bool installs;
};

class HostileDownload : public ServedUpdateTest<::testing::TestWithParam<DownloadCase>> {
 protected:
  HostileDownload() : ServedUpdateTest({"hostile_server"}) {}

  void SetUp() override {
    write_bytes(app_ / "a.bin", kOld);
    ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring()));
    write_bytes(www_ / "a.bin", kNew);
    UpdateEntry entry =
        served_entry(www_ / "a.bin", "a.bin",
                     server_.Url(std::string("/__hostile/") + GetParam().answer + "/a.bin"), app_);
    write_bytes(www_ / "list.xml", list_xml({entry}));
    core_.xml_url = server_.Url("/list.xml");
  }
};

TEST_P(HostileDownload, OnlyTheHonestAnswerIsInstalled) {
  ASSERT_TRUE(core_.StartUpdate());
  core_.WaitForWorker();

  if (GetParam().installs) {
    EXPECT_EQ(std::vector<int>({kEventProgress, kEventFinished}), core_.Codes());
    EXPECT_EQ(kNew, read_bytes(app_ / "a.bin"));
    return;
  }
  EXPECT_EQ(1, core_.Count(kEventFailed));
  EXPECT_EQ(0, core_.Count(kEventFinished));
  EXPECT_EQ(kOld, read_bytes(app_ / "a.bin"));
  // What stays in the download folder is never a file the next run would take as downloaded.
  EXPECT_NE(md5_of(www_ / "a.bin"), md5_of(app_ / "update" / "a.bin"));
  for (const fs::directory_entry& entry : fs::directory_iterator(app_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "a.bin" || name == "config" || name == "update") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileDownload,
                         ::testing::Values(DownloadCase{"honest", true},  // the set-up works
                                           DownloadCase{"lie_long", false},
                                           DownloadCase{"lie_short", false},
                                           DownloadCase{"cut", false},
                                           DownloadCase{"endless", false},
                                           DownloadCase{"endless_slow", false},
                                           DownloadCase{"head_differs", false}),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) {
                           return std::string(info.param.answer);
                         });

}  // namespace
