// The dialog's second read of the update list (StartUpdate from OnInitDialog): a list that can no
// longer be read is the update's failure and shows its error box; a list that is read and needs
// nothing any more closes the dialog without a box. Nothing is installed either way.
#include <filesystem>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"
#include "platform/dialog/recording_backend.h"
#include "support/dev_port_lock.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "znkarvo/znkarvo_core.h"
#include "znkarvo/znkarvo_dlg.h"

using namespace update_test_kit;

namespace {

int g_exit_calls = 0;
void RecordExit(int) { ++g_exit_calls; }

struct RefetchCase {
  const char* name;
  const char* list_path;  // the path of the list on the second read ("": the first one again)
  const wchar_t* box;     // the error box's text, or null for none
};

void PrintTo(const RefetchCase& c, std::ostream* out) { *out << c.name; }

class ListRefetchDialogTest : public ::testing::TestWithParam<RefetchCase> {
 protected:
  void SetUp() override {
    g_exit_calls = 0;
    fs::create_directories(app_);
    write_bytes(app_ / "readme.txt", "old notes\n");
    write_bytes(www_ / "readme.txt", "new notes\n");
    const UpdateEntry entry =
        served_entry(www_ / "readme.txt", "readme.txt", server_.Url("/readme.txt"), app_);
    write_bytes(www_ / "needed.xml", list_xml({entry}));
    write_bytes(www_ / "current.xml", list_xml({}));
    write_bytes(www_ / "empty.xml", "");
    write_bytes(www_ / "broken.xml", "<L><Product><F><N>a.txt</N><L>5</L></F></Product></L>");
    dialog_.set_exit_process(&RecordExit);
    g_core_wrapper = boost::make_shared<CoreWrapper>(&dialog_, app_.wstring());
    ASSERT_TRUE(g_core_wrapper->InitConfigInDir("{}", app_.wstring()));
  }
  void TearDown() override { g_core_wrapper.reset(); }

  // The first read, as the update check makes it, needs the update.
  std::string FirstReadUrl() const { return server_.Url("/__once?file=" + (www_ / "needed.xml").string()); }

  test_support::DevPortLock processes_;  // the dialog looks for the product's processes
  test_support::TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path www_ = dir_ / "www";
  test_support::TestLogger log_;
  test_support::TestServer server_{served_folder(www_, {"answer_once"})};
  platform::dialog::RecordingBackend backend_;
  ZNKarvoDlg dialog_{backend_};
};

TEST_P(ListRefetchDialogTest, SecondReadDecidesBetweenTheBoxAndTheClose) {
  const RefetchCase& c = GetParam();
  const std::string first = FirstReadUrl();
  ASSERT_EQ(kUpdateNeeded, g_core_wrapper->InitUpdateList(first.c_str()));
  g_core_wrapper->xml_url = c.list_path[0] == '\0' ? first : server_.Url(c.list_path);

  dialog_.SetLaunchState(kLaunchNormal, kUpdateNeeded);
  dialog_.DoModal();

  if (c.box != nullptr) {
    ASSERT_EQ(backend_.message_boxes().size(), 1u);
    EXPECT_EQ(backend_.message_boxes()[0].text, c.box);
    EXPECT_EQ(backend_.message_boxes()[0].yes_label, L"联系客服");
    EXPECT_EQ(backend_.message_boxes()[0].no_label, L"退出");
  } else {
    EXPECT_TRUE(backend_.message_boxes().empty());
  }
  EXPECT_EQ(g_exit_calls, 1);  // closed through WM_CLOSE either way
  EXPECT_FALSE(g_core_wrapper->update_thread);
  EXPECT_EQ(read_bytes(app_ / "readme.txt"), "old notes\n");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ListRefetchDialogTest,
    ::testing::Values(RefetchCase{"unavailable", "", L"升级失败,请重试或联系客服!"},  // not XML: 8
                      RefetchCase{"empty", "/empty.xml", L"升级失败,请重试或联系客服!"},  // 6
                      RefetchCase{"broken", "/broken.xml", L"升级失败,请重试或联系客服!"},  // 9
                      RefetchCase{"current", "/current.xml", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
