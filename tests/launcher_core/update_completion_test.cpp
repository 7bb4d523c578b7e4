// The completion of an update (1003) is announced only once its ini values are on disk: the
// owner's handler may end the process at once (the update copy does, soon after starting the
// installed launcher).
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"

using namespace update_test_kit;

namespace {

// An owner that reads the ini file when the completion arrives.
class CompletionReadingCore : public RecordingCore {
 public:
  void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed) override {
    if (code == kEventFinished) {
      install_flag = ini_value(config_ini_path, L"Install", L"flag");
      gray_state = ini_value(config_ini_path, L"AutoUpdate", L"GrayState");
      gray_update = ini_value(config_ini_path, L"AutoUpdate", L"GrayUpdate");
    }
    RecordingCore::OnUpdateEvent(code, total, now, speed);
  }

  std::wstring install_flag = L"<not read>";
  std::wstring gray_state = L"<not read>";
  std::wstring gray_update = L"<not read>";
};

using UpdateCompletionTest = ServedUpdateTest<::testing::Test, CompletionReadingCore>;

TEST_F(UpdateCompletionTest, IniValuesAreOnDiskWhenTheCompletionArrives) {
  fs::create_directories(app_);
  ASSERT_TRUE(core_.InitConfigInDir(
      ("{\"third_party_path\": \"" + (dir_ / "modules").string() + "\"}").c_str(), app_.wstring()));
  core_.is_gray_update = 1;
  Run({Serve("a.bin", "alpha")});

  ASSERT_EQ(1, core_.Count(kEventFinished));
  EXPECT_EQ(L"1", core_.install_flag);
  EXPECT_EQ(L"1", core_.gray_state);
  EXPECT_EQ(L"1", core_.gray_update);
}

}  // namespace
