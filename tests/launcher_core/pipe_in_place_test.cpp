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
using test_support::TestServer;
using test_support::TestServerOptions;

namespace {

TestServerOptions served(const fs::path& root) {
  fs::create_directories(root);
  TestServerOptions options;
  options.root = root.string();
  return options;
}

class PipeInPlace : public ::testing::TestWithParam<const char*> {};

TEST_P(PipeInPlace, CountsAsMissingAndIsReplaced) {
  test_support::TempDir dir;
  const fs::path app = dir / "app";
  const fs::path www = dir / "www";
  test_support::TestLogger log;
  TestServer server(served(www));
  RecordingCore core;
  fs::create_directories(app / "update");
  ASSERT_TRUE(core.InitConfigInDir("{}", app.wstring()));
  write_bytes(www / "a.bin", "new a");
  write_bytes(www / "list.xml",
              list_xml({served_entry(www / "a.bin", "a.bin", server.Url("/a.bin"), app)}));
  ASSERT_EQ(0, mkfifo((app / GetParam()).c_str(), 0644));
  core.xml_url = server.Url("/list.xml");

  alarm(60);  // a hang ends the program instead of the run's time limit
  ASSERT_TRUE(core.StartUpdate());
  core.WaitForWorker();
  alarm(0);

  EXPECT_EQ(std::vector<int>({kEventProgress, kEventFinished}), core.Codes());
  EXPECT_EQ("new a", read_bytes(app / "a.bin"));
  EXPECT_TRUE(fs::is_regular_file(app / "a.bin"));
}

INSTANTIATE_TEST_SUITE_P(Paths, PipeInPlace, ::testing::Values("a.bin", "update/a.bin"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "target" : "download");
                         });

}  // namespace
