// A named pipe where the engine expects a file: at an installed file's path (the digest
// comparison) or at its download path (the worker's check for an earlier download). Neither waits
// for a writer: the pipe counts as a missing file, the file is downloaded and installed in its
// place, and the update ends with 1003.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"

using namespace update_test_kit;

namespace {

class PipeInPlace : public ServedUpdateTest<::testing::TestWithParam<const char*>> {};

TEST_P(PipeInPlace, CountsAsMissingAndIsReplaced) {
  fs::create_directories(app_ / "update");
  ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring()));
  write_bytes(www_ / "a.bin", "new a");
  write_bytes(www_ / "list.xml",
              list_xml({served_entry(www_ / "a.bin", "a.bin", server_.Url("/a.bin"), app_)}));
  ASSERT_EQ(0, mkfifo((app_ / GetParam()).c_str(), 0644));
  core_.xml_url = server_.Url("/list.xml");

  alarm(60);  // a hang ends the program instead of the run's time limit
  ASSERT_TRUE(core_.StartUpdate());
  core_.WaitForWorker();
  alarm(0);

  EXPECT_EQ(std::vector<int>({kEventProgress, kEventFinished}), core_.Codes());
  EXPECT_EQ("new a", read_bytes(app_ / "a.bin"));
  EXPECT_TRUE(fs::is_regular_file(app_ / "a.bin"));
}

INSTANTIATE_TEST_SUITE_P(Paths, PipeInPlace, ::testing::Values("a.bin", "update/a.bin"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "target" : "download");
                         });

}  // namespace
