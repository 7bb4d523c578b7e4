// The real launcher started in an installation folder: nothing to update, a second start, the
// main client missing (start-failed error box and its two buttons), and no display; the windows
// on a bare display and under window managers.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "e2e/support/desktop.h"
#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
#include "e2e/support/screen_image.h"
#include "e2e/support/window_properties.h"
#include "platform/named_object.h"
#include "support/dev_port_lock.h"
#include "support/test_server.h"
#include "tq_common/other/constants.h"

namespace {

using e2e::Installation;
using e2e::LauncherRun;
using e2e::VirtualDisplay;

constexpr const char* kTitle = e2e::kDialogTitle;

// The version server of LaunchMode 1 answering with an older version: nothing to update.
class NoUpdateServer {
 public:
  NoUpdateServer()
      : routes_(temp_.Write("routes.json",
                            R"({"routes":[{"path":"/kx-version/version/upgrade",)"
                            R"("body_json":{"code":0,"retData":{"version":1781,"isUpdate":0,)"
                            R"("metaXml":"","content":""}}}]})")),
        server_(test_support::TestServerOptions{"", routes_.string(), {}, test_support::TlsCert::kNone,
                                                test_support::test1_port()}) {}

 private:
  test_support::TempDir temp_;
  std::filesystem::path routes_;
  test_support::TestServer server_;
};

class LauncherStartTest : public ::testing::Test {
 protected:
  test_support::DevPortLock ports_;
  NoUpdateServer version_server_;
  Installation installation_;
};

bool named_event_exists(const Installation& installation) {
  setenv("XDG_RUNTIME_DIR", installation.runtime_dir().c_str(), 1);
  auto event = platform::NamedObject::Create(tq_common::constants::launch_event_guid);
  return event != nullptr && event->already_exists();
}

class StartingViewTest : public LauncherStartTest,
                         public ::testing::WithParamInterface<e2e::DesktopKind> {};

TEST_P(StartingViewTest, NothingToUpdateStartsTheMainClientAndShowsTheStartingView) {
  e2e::Desktop desktop(GetParam());
  const VirtualDisplay& display = desktop.display();
  LauncherRun launcher(installation_, &display);

  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation_).present; }))
      << launcher.Output();
  Json::Value payload;
  ASSERT_NO_FATAL_FAILURE(e2e::read_main_client_payload(installation_, &payload));
  EXPECT_EQ(payload["base_channel"].asString(), "znlx666_1karvo");
  EXPECT_EQ(payload["version"].asInt(), 1782);
  EXPECT_EQ(payload["flag"].asString().size(), 32u);

  std::string dialog;
  ASSERT_TRUE(display.WaitForWindow(kTitle, &dialog));
  // The outer size, frame included, is 400 x 129; a window manager reports its frame only once
  // it has framed the window.
  const std::vector<int> outer{400, 129};
  e2e::wait_until([&] { return e2e::outer_size(desktop, dialog) == outer; });
  EXPECT_EQ(e2e::outer_size(desktop, dialog), outer);
  // No minimise box and no task-bar button.
  EXPECT_TRUE(e2e::hints_forbid_minimize(desktop, dialog));
  // The task bar is the window manager's: only one tells whether the window skips it.
  if (desktop.managed()) {
    EXPECT_TRUE(e2e::has_state(desktop, dialog, "_NET_WM_STATE_SKIP_TASKBAR"));
  }
  // What the user can do with the window is the window manager's to tell; openbox offers
  // minimise whatever the hints say.
  if (desktop.minimize_follows_hints()) {
    EXPECT_TRUE(e2e::allows_action(desktop, dialog, "_NET_WM_ACTION_CLOSE"));
    EXPECT_FALSE(e2e::allows_action(desktop, dialog, "_NET_WM_ACTION_MINIMIZE"));
  }
  EXPECT_TRUE(named_event_exists(installation_)) << installation_.LogText();
  display.Screenshot(std::string("starting_view_") + GetParam().name);

  // A second start while the main client runs ends quietly, without a window.
  EXPECT_EQ(launcher.RunSecond(), 0);
  EXPECT_EQ(e2e::user_windows(desktop).size(), 1u);
  EXPECT_FALSE(launcher.Ended());
}

INSTANTIATE_TEST_SUITE_P(Desktops, StartingViewTest,
                         ::testing::Values(e2e::kBareDesktop, e2e::kOpenboxDesktop,
                                           e2e::kIceWMDesktop),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherStartTest, AltCClosesTheStartingViewWithCodeZero) {
  VirtualDisplay display;
  LauncherRun launcher(installation_, &display);
  std::string dialog;
  ASSERT_TRUE(display.WaitForWindow(kTitle, &dialog)) << launcher.Output();
  display.Key(dialog, "alt+c");
  EXPECT_EQ(launcher.WaitExit(), 0);
}

// The main client is missing: the start fails, the starting view shows and the error box
// follows; each of its buttons ends the launcher with code 0, the first after opening the chat.
// The box has no owner, stays above other windows and keeps even margins.
struct ErrorBoxCase {
  const char* name;
  bool contact;  // "联系客服" (Return, the default button) or a click on "退出"
  e2e::DesktopKind desktop;
};

void PrintTo(const ErrorBoxCase& error_box_case, std::ostream* out) { *out << error_box_case.name; }

class MainClientMissingTest : public LauncherStartTest,
                              public ::testing::WithParamInterface<ErrorBoxCase> {};

TEST_P(MainClientMissingTest, StartFailedErrorBox) {
  installation_.RemoveMainClient();
  e2e::Desktop desktop(GetParam().desktop);
  const VirtualDisplay& display = desktop.display();
  LauncherRun launcher(installation_, &display);

  e2e::ErrorBoxWindows windows;
  ASSERT_TRUE(e2e::wait_for_error_box(display, &windows)) << launcher.Output();
  const std::string shot = display.Screenshot(std::string("start_failed_box_") + GetParam().name);
  EXPECT_TRUE(e2e::has_state(desktop, windows.box, "_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(e2e::has_owner(display, windows.box));
  // The text is as far from the right border as the icon is from the left one (the glyphs'
  // own side bearings aside).
  const std::vector<int> margins = e2e::upper_content_margins(
      e2e::read_screen_image(shot), e2e::client_rect(display, windows.box));
  EXPECT_GE(margins[0], 10);
  EXPECT_GE(margins[1], margins[0]);
  EXPECT_LE(margins[1], margins[0] + 3);

  if (GetParam().contact) {
    e2e::press_contact(display, windows);
  } else {
    e2e::click_quit(display, windows);
  }
  EXPECT_EQ(launcher.WaitExit(), 0);
  EXPECT_NE(installation_.LogText().find("scene[1002]"), std::string::npos);
  std::string chat;
  if (std::filesystem::exists(installation_.chat_file())) {
    std::ifstream(installation_.chat_file()) >> chat;
  }
  if (GetParam().contact) {
    EXPECT_EQ(chat, e2e::expected_web_chat_address());
  } else {
    EXPECT_EQ(chat, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, MainClientMissingTest,
                         ::testing::Values(ErrorBoxCase{"contact", true, e2e::kBareDesktop},
                                           ErrorBoxCase{"quit", false, e2e::kBareDesktop},
                                           ErrorBoxCase{"contact_openbox", true, e2e::kOpenboxDesktop},
                                           ErrorBoxCase{"quit_openbox", false, e2e::kOpenboxDesktop}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherStartTest, WithoutADisplayItSaysSoAndEndsWithAnError) {
  LauncherRun launcher(installation_, nullptr);
  int code = launcher.WaitExit();
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1);
  EXPECT_NE(launcher.Output().find("cannot open the display"), std::string::npos)
      << launcher.Output();
  EXPECT_NE(installation_.LogText().find("no display"), std::string::npos);
  // The steps that need no window ran: the channel file is written, the main client started.
  EXPECT_TRUE(std::filesystem::exists(installation_.dir() / "channelconfig.cfg"));
  EXPECT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation_).present; }));
}

}  // namespace
