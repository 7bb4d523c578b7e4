// What the owner makes of the progress: done_bytes + the current file's bytes, against
// total_bytes. Files that an earlier run downloaded count as received, so the last download ends
// at the total and the dialog turns to "installing".
#include <list>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"

using namespace update_test_kit;

namespace {

// An owner that keeps done_bytes + now of every progress event, as the launcher's owner hands it on.
class OverallProgressCore : public RecordingCore {
 public:
  void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed) override {
    if (code == kEventProgress && total > 0) overall.push_back(done_bytes + now);
    RecordingCore::OnUpdateEvent(code, total, now, speed);
  }
  std::vector<int64_t> overall;
};

TEST(UpdateProgressTest, FilesOfAnEarlierRunCountAsReceived) {
  test_support::TempDir dir;
  const fs::path app = dir / "app";
  const fs::path www = dir / "www";
  test_support::TestLogger log;
  test_support::TestServer server(served_folder(www));
  write_bytes(www / "a.bin", std::string(3000, 'a'));
  write_bytes(www / "b.bin", std::string(2000, 'b'));
  write_bytes(app / "update" / "a.bin", std::string(3000, 'a'));  // downloaded before

  OverallProgressCore core;
  ASSERT_TRUE(core.InitConfigInDir("{}", app.wstring()));
  core.update_list = {served_entry(www / "a.bin", "a.bin", server.Url("/a.bin"), app),
                      served_entry(www / "b.bin", "b.bin", server.Url("/b.bin"), app)};
  core.total_bytes = 3000 + 2000;
  core.UpdateThread();

  ASSERT_FALSE(core.overall.empty());
  EXPECT_EQ(3000 + 2000, core.overall.back());
  EXPECT_EQ(3000 + 2000, core.done_bytes.load());
  EXPECT_EQ(1, core.Count(kEventFinished));
}

}  // namespace
