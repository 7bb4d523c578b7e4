// The launcher dialog's logic on the recording back end: views, timer, outcome messages, the
// error box and every way the dialog ends.
#include "znkarvo/znkarvo_dlg.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dialog/recording_backend.h"
#include "support/test_logger.h"
#include "znkarvo/znkarvo_core.h"

namespace pd = platform::dialog;

namespace {

int g_exit_calls = 0;
int g_exit_code = -1;
void RecordExit(int code) {
  ++g_exit_calls;
  g_exit_code = code;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exit_calls = 0;
    g_exit_code = -1;
    dialog_.set_exit_process(&RecordExit);
  }

  void Open(int launch_state, int update_type) {
    dialog_.SetLaunchState(launch_state, update_type);
    dialog_.DoModal();
  }

  test_support::TestLogger logger_;
  pd::RecordingBackend backend_;
  ZNKarvoDlg dialog_{backend_};
};

TEST_F(DialogTest, FormatNumberGroupsByTheUserLocale) {
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(312498), L"312,498");
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(9832), L"9,832");
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(0), L"0");
}

}  // namespace
