// An update of single files of an installed product, run by the real launcher: the download view
// with its bar filling while a large file is held half-way, the files installed with the list's
// digests, and the main client started with its payload; on a bare display and under window
// managers, the download view with a task-bar button, the starting view after it without.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <json/json.h>

#include <string>

#include "e2e/support/desktop.h"
#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
#include "e2e/support/screen_image.h"
#include "e2e/support/update_run_fixture.h"
#include "e2e/support/update_server.h"
#include "e2e/support/window_properties.h"
#include "support/test_server.h"

namespace {

using e2e::Installation;
using e2e::LauncherRun;
using e2e::UpdateServer;
using e2e::VirtualDisplay;
using Serve = UpdateServer::Serve;

class UpdateRunTest : public e2e::UpdateRunFixture<::testing::TestWithParam<e2e::DesktopKind>> {};

bool is_executable(const std::filesystem::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

TEST_P(UpdateRunTest, SingleFilesAreDownloadedWithProgressInstalledAndTheMainClientStarts) {
  // An installed product: its files are in place, in their old versions.
  installation_.WriteFile("readme.txt", "old notes\n");
  installation_.WriteFile("data/level1.pak", "old level\n");
  // For an installed product the whole package is dropped from the list; it is never fetched.
  server_.Add("product.zip", "whole package", Serve::kNotFound, "ZipFiles");
  server_.Add("readme.txt", "Karvo client, version 1783\n");
  server_.Add("data/level1.pak", test_support::pattern_bytes(3 << 20), Serve::kGated);
  server_.Add("bin/tool.sh", "#!/bin/sh\necho new tool\n");
  server_.Start();

  e2e::Desktop desktop(GetParam());
  const VirtualDisplay& display = desktop.display();
  LauncherRun launcher(installation_, &display);

  // Held in the middle of the large file: about half of the update's bytes are in.
  ASSERT_TRUE(e2e::wait_until([&] { return server_.GateReached(); }))
      << launcher.Output() << installation_.LogText();
  std::string dialog;
  ASSERT_TRUE(display.WaitForWindow(e2e::kDialogTitle, &dialog));
  const std::string shot =
      e2e::screenshot_path(std::string("update_download_view_") + GetParam().name);
  double fill = -1;
  e2e::wait_until([&] {
    display.Capture(shot);
    fill = e2e::progress_fill(e2e::read_screen_image(shot), e2e::client_rect(display, dialog));
    return fill >= 0.4;
  });
  EXPECT_GE(fill, 0.4);
  EXPECT_LE(fill, 0.6);
  EXPECT_FALSE(e2e::read_main_client(installation_).present);
  // Nothing is installed before every download is complete.
  EXPECT_EQ(installation_.ReadFile("readme.txt"), "old notes\n");
  // The download view has its task-bar button and its minimise box, and the outer size.
  EXPECT_FALSE(e2e::has_state(desktop, dialog, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(e2e::hints_forbid_minimize(desktop, dialog));
  if (desktop.managed()) {
    EXPECT_TRUE(e2e::allows_action(desktop, dialog, "_NET_WM_ACTION_MINIMIZE"));
  }
  const std::vector<int> outer{400, 129};
  e2e::wait_until([&] { return e2e::outer_size(desktop, dialog) == outer; });
  EXPECT_EQ(e2e::outer_size(desktop, dialog), outer);

  server_.Release();
  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation_).present; }))
      << installation_.LogText();
  for (const char* name : {"readme.txt", "data/level1.pak", "bin/tool.sh"}) {
    EXPECT_EQ(e2e::md5_hex(installation_.ReadFile(name)), server_.file(name).md5) << name;
  }
  EXPECT_TRUE(is_executable(installation_.dir() / "bin" / "tool.sh"));
  EXPECT_FALSE(std::filesystem::exists(installation_.dir() / "product.zip"));
  for (const std::string& path : server_.RequestedPaths()) EXPECT_NE(path, "/__status/404");

  Json::Value payload;
  ASSERT_NO_FATAL_FAILURE(e2e::read_main_client_payload(installation_, &payload));
  EXPECT_EQ(payload["base_channel"].asString(), "znlx666_1karvo");
  EXPECT_EQ(payload["version"].asInt(), 1782);

  // After the update the dialog stays in its starting view, without minimise box; a window
  // manager takes its task-bar button away (without one nothing shows a change of state).
  EXPECT_TRUE(e2e::wait_until([&] { return e2e::hints_forbid_minimize(desktop, dialog); }));
  if (desktop.managed()) {
    EXPECT_TRUE(e2e::wait_until(
        [&] { return e2e::has_state(desktop, dialog, "_NET_WM_STATE_SKIP_TASKBAR"); }));
  }
  // A window manager that follows the hints takes minimise away as well (openbox does not).
  if (desktop.minimize_follows_hints()) {
    EXPECT_TRUE(e2e::wait_until(
        [&] { return !e2e::allows_action(desktop, dialog, "_NET_WM_ACTION_MINIMIZE"); }));
    EXPECT_TRUE(e2e::allows_action(desktop, dialog, "_NET_WM_ACTION_CLOSE"));
  }
  display.Screenshot(std::string("update_installed_starting_view_") + GetParam().name);
  EXPECT_FALSE(launcher.Ended());
}

INSTANTIATE_TEST_SUITE_P(Desktops, UpdateRunTest,
                         ::testing::Values(e2e::kBareDesktop, e2e::kOpenboxDesktop,
                                           e2e::kIceWMDesktop),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
