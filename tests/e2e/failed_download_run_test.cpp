// A download of an update fails: the launcher shows the update-failed error box; "退出" ends it with
// code 0, "联系客服" first opens the web chat (through the stand-in xdg-open). Nothing is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
#include "e2e/support/update_run_fixture.h"
#include "e2e/support/update_server.h"

namespace {

using e2e::Installation;
using e2e::LauncherRun;
using e2e::UpdateServer;
using e2e::VirtualDisplay;
using Serve = UpdateServer::Serve;

struct ButtonCase {
  const char* name;
  bool contact;  // "联系客服", else "退出"
};

void PrintTo(const ButtonCase& button, std::ostream* out) { *out << button.name; }

class FailedDownloadRunTest : public e2e::UpdateRunFixture<::testing::TestWithParam<ButtonCase>> {};

TEST_P(FailedDownloadRunTest, ErrorBoxAndItsButtons) {
  installation_.WriteFile("readme.txt", "old notes\n");
  installation_.WriteFile("data/level1.pak", "old level\n");
  server_.Add("product.zip", "whole package", Serve::kNotFound, "ZipFiles");
  server_.Add("readme.txt", "Karvo client, version 1783\n");
  server_.Add("data/level1.pak", "new level\n", Serve::kNotFound);
  server_.Start();

  VirtualDisplay display;
  LauncherRun launcher(installation_, &display);
  e2e::ErrorBoxWindows windows;
  ASSERT_TRUE(e2e::wait_for_error_box(display, &windows))
      << launcher.Output() << installation_.LogText();
  display.Screenshot(std::string("update_failed_box_") + GetParam().name);

  if (GetParam().contact) {
    e2e::press_contact(display, windows);
  } else {
    e2e::click_quit(display, windows);
  }
  EXPECT_EQ(launcher.WaitExit(), 0) << launcher.Output();
  if (GetParam().contact) {
    EXPECT_EQ(installation_.ChatArguments(),
              std::vector<std::string>{e2e::expected_web_chat_address()});
  } else {
    EXPECT_TRUE(installation_.ChatArguments().empty());
  }

  // The first download succeeded, the second failed: nothing was put in place.
  EXPECT_NE(installation_.LogText().find("download file failed"), std::string::npos);
  EXPECT_EQ(installation_.ReadFile("readme.txt"), "old notes\n");
  EXPECT_EQ(installation_.ReadFile("data/level1.pak"), "old level\n");
  EXPECT_FALSE(e2e::read_main_client(installation_).present);
}

INSTANTIATE_TEST_SUITE_P(Buttons, FailedDownloadRunTest,
                         ::testing::Values(ButtonCase{"contact", true}, ButtonCase{"quit", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
