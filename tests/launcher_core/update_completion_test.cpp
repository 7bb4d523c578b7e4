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

TEST(UpdateCompletionTest, IniValuesAreOnDiskWhenTheCompletionArrives) {
  test_support::TempDir dir;
  const fs::path app = dir / "app";
  const fs::path www = dir / "www";
  test_support::TestLogger log;
  test_support::TestServer server(served_folder(www));
  write_bytes(www / "a.bin", "alpha");

  CompletionReadingCore core;
  fs::create_directories(app);
  ASSERT_TRUE(core.InitConfigInDir(
      ("{\"third_party_path\": \"" + (dir / "modules").string() + "\"}").c_str(), app.wstring()));
  core.is_gray_update = 1;
  core.update_list = {served_entry(www / "a.bin", "a.bin", server.Url("/a.bin"), app)};
  core.UpdateThread();

  ASSERT_EQ(1, core.Count(kEventFinished));
  EXPECT_EQ(L"1", core.install_flag);
  EXPECT_EQ(L"1", core.gray_state);
  EXPECT_EQ(L"1", core.gray_update);
}

}  // namespace
