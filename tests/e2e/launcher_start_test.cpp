// The real launcher started in an installation folder: nothing to update, a second start, the
// main client missing (start-failed error box and its two buttons), and no display.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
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

TEST_F(LauncherStartTest, NothingToUpdateStartsTheMainClientAndShowsTheStartingView) {
  VirtualDisplay display;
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
  std::vector<int> geometry = display.Geometry(dialog);
  EXPECT_EQ(geometry[2], 400);
  EXPECT_EQ(geometry[3], 129);
  EXPECT_TRUE(named_event_exists(installation_)) << installation_.LogText();
  display.Screenshot("starting_view");

  // A second start while the main client runs ends quietly, without a window.
  EXPECT_EQ(launcher.RunSecond(), 0);
  EXPECT_EQ(display.VisibleWindows().size(), 1u);
  EXPECT_FALSE(launcher.Ended());
}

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
struct ErrorBoxCase {
  const char* name;
  bool contact;  // "联系客服" (Return, the default button) or a click on "退出"
};

void PrintTo(const ErrorBoxCase& error_box_case, std::ostream* out) { *out << error_box_case.name; }

class MainClientMissingTest : public LauncherStartTest,
                              public ::testing::WithParamInterface<ErrorBoxCase> {};

TEST_P(MainClientMissingTest, StartFailedErrorBox) {
  installation_.RemoveMainClient();
  VirtualDisplay display;
  LauncherRun launcher(installation_, &display);

  e2e::ErrorBoxWindows windows;
  ASSERT_TRUE(e2e::wait_for_error_box(display, &windows)) << launcher.Output();
  display.Screenshot(std::string("start_failed_box_") + GetParam().name);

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
                         ::testing::Values(ErrorBoxCase{"contact", true},
                                           ErrorBoxCase{"quit", false}),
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
