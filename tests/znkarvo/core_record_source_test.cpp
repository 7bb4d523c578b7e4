// The launcher core's records name their source file "znkarvo_core", without folder or
// extension, as the engine's records name "launcher_core".
#include <string>

#include <gtest/gtest.h>

#include "platform/dialog/recording_backend.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/znkarvo_core.h"
#include "znkarvo/znkarvo_dlg.h"

namespace {

TEST(CoreRecordSourceTest, NarrowAndWideRecordsCarryTheSourceFileText) {
  test_support::TestLogger log(L"karvolauncher");
  test_support::TempDir install;
  platform::dialog::RecordingBackend backend;
  ZNKarvoDlg dialog(backend);
  CoreWrapper core(&dialog, tq_common::other_helper::ansi_to_wide(install.path().c_str()));

  core.command_line = L"karvolauncher.exe";
  core.ParseCmd();                         // wide records
  core.ReportError(kSceneStartFailed, 2);  // a narrow record

  EXPECT_EQ(log.Count("][znkarvo_core][CoreWrapper::ParseCmd]["), 3) << log.Text();
  EXPECT_EQ(log.Count("][znkarvo_core][CoreWrapper::ReportError]["), 1) << log.Text();
  EXPECT_EQ(log.Count("znkarvo_core.cpp"), 0) << log.Text();
}

}  // namespace
