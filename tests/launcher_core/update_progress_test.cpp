// What the owner makes of the progress: done_bytes + the current file's bytes, against
// total_bytes. Files that an earlier run downloaded count as received, so the last download ends
// at the total and the dialog turns to "installing".
#include <list>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"

using namespace update_test_kit;

namespace {

// An owner that keeps done_bytes + now of every progress event, as the launcher's owner hands it
// on.
class OverallProgressCore : public RecordingCore {
 public:
  void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed) override {
    if (code == kEventProgress && total > 0) overall.push_back(done_bytes + now);
    RecordingCore::OnUpdateEvent(code, total, now, speed);
  }
  std::vector<int64_t> overall;
};

using UpdateProgressTest = ServedUpdateTest<::testing::Test, OverallProgressCore>;

TEST_F(UpdateProgressTest, FilesOfAnEarlierRunCountAsReceived) {
  write_bytes(app_ / "update" / "a.bin", std::string(3000, 'a'));  // downloaded before
  ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring()));
  const UpdateEntry a = Serve("a.bin", std::string(3000, 'a'));
  const UpdateEntry b = Serve("b.bin", std::string(2000, 'b'));
  core_.total_bytes = 3000 + 2000;
  Run({a, b});

  ASSERT_FALSE(core_.overall.empty());
  EXPECT_EQ(3000 + 2000, core_.overall.back());
  EXPECT_EQ(3000 + 2000, core_.done_bytes.load());
  EXPECT_EQ(1, core_.Count(kEventFinished));
}

}  // namespace
