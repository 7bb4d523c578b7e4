// The launcher dialog's logic on the recording back end: views, timer, outcome messages, the
// error box and every way the dialog ends.
#include "znkarvo/znkarvo_dlg.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dialog/recording_backend.h"
#include "support/named_object_probe.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"
#include "programs/test_process.h"
#include "znkarvo/znkarvo_core.h"

namespace pd = platform::dialog;

namespace {

// RecordExit is passed as a plain function pointer and can carry no state, so what it sees goes
// into these globals. The starting code of -1 tells "never called" apart from an exit with code 0.
int g_exit_calls = 0;
int g_exit_code = -1;
// Returns to its caller, which a real process exit would not do, so the dialog's code runs on and
// the test can still inspect the back end afterwards.
void RecordExit(int code) {
  ++g_exit_calls;
  g_exit_code = code;
}

// The status text a dialog has before anything writes to it, so finding it means the status was
// left alone. Its figures also match a real case: 10,067,968 and 319,997,952 bytes divided by 1024
// are 9,832 and 312,498 KB.
const wchar_t kSample[] = L"正在下载更新（已下载9,832，共312,498 KB）";
const wchar_t kLaunching[] = L"应用准备就绪，正在启动中...";

// A fresh dialog on a recording back end of its own, given its launch state and run modally;
// its close ends through RecordExit.
struct OpenedDialog {
  // The exit hook must be in place before DoModal, because some launch states close the dialog
  // before DoModal returns. Once construction ends, the back end may already show a finished
  // dialog.
  OpenedDialog(int launch_state, int update_type) : dialog(backend) {
    dialog.set_exit_process(&RecordExit);
    dialog.SetLaunchState(launch_state, update_type);
    dialog.DoModal();
  }
  // Declared ahead of the dialog, which is constructed from it; members are built in declaration
  // order and destroyed in reverse.
  pd::RecordingBackend backend;
  ZNKarvoDlg dialog;
};

// Counts the logger's start-report records at the moment a message box is shown.
class BoxWatchingBackend : public pd::RecordingBackend {
 public:
  explicit BoxWatchingBackend(test_support::TestLogger& logger) : logger_(logger) {}
  int MessageBox(const pd::MessageBoxRequest& request) override {
    // Counted before the base class records the box, so a report logged only after the box would
    // be missing from this entry.
    reports_before_box.push_back(logger_.Count("网吧版本启动上报"));
    return RecordingBackend::MessageBox(request);
  }
  std::vector<int> reports_before_box;

 private:
  // Held by reference: the logger must outlive this back end.
  test_support::TestLogger& logger_;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exit_calls = 0;
    g_exit_code = -1;
    dialog_.set_exit_process(&RecordExit);
  }
  void TearDown() override { ServerConfig::Instance()->edition = "0"; }

  void Open(int launch_state, int update_type) {
    dialog_.SetLaunchState(launch_state, update_type);
    dialog_.DoModal();
  }

  // Whether another process finds the named event in place.
  bool EventSeenByAnotherProcess() {
    return test_support::named_object_seen_by_another_process(
        KARVO_NAMED_OBJECT_HOLDER, tq_common::constants::launch_event_guid);
  }


  // Reads the fixture's own back end only; tests that build a separate dialog must ask that
  // dialog's back end.
  const pd::RecordingBackend::ControlState& Control(int id) { return backend_.control(id); }

  test_support::TempDir runtime_;
  platform::ScopedNamedObjectFolder named_objects_{runtime_.path().string()};
  test_support::TestLogger logger_;
  BoxWatchingBackend backend_{logger_};
  ZNKarvoDlg dialog_{backend_};
};

// 999 is the largest value that needs no separator, and zero must still give one digit instead of
// an empty string.
TEST_F(DialogTest, FormatNumberGroupsByTheUserLocale) {
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(312498), L"312,498");
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(9832), L"9,832");
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(999), L"999");
  EXPECT_EQ(ZNKarvoDlg::FormatNumber(0), L"0");
}

// A null window is refused and changes nothing. The dialog has not been opened here, so its handle
// has to be usable before DoModal.
TEST_F(DialogTest, ShowInTaskbarActsOnTheWindowItIsGiven) {
  EXPECT_FALSE(dialog_.ShowInTaskbar(nullptr, false));
  EXPECT_TRUE(backend_.taskbar_button());
  EXPECT_TRUE(dialog_.ShowInTaskbar(dialog_.GetSafeHwnd(), false));
  EXPECT_FALSE(backend_.taskbar_button());
  EXPECT_TRUE(dialog_.ShowInTaskbar(dialog_.GetSafeHwnd(), true));
  EXPECT_TRUE(backend_.taskbar_button());
}

TEST_F(DialogTest, NothingToUpdateShowsTheStartingViewAndHoldsTheNamedEvent) {
  // Probing first proves that the later sighting comes from this dialog and not from an event that
  // was already there.
  EXPECT_FALSE(EventSeenByAnotherProcess());
  Open(kLaunchNormal, kUpdateNone);
  EXPECT_EQ(backend_.icon(), IDR_MAINFRAME);
  EXPECT_EQ(backend_.outer_width(), 400);
  EXPECT_EQ(backend_.outer_height(), 129);
  EXPECT_EQ(backend_.caption(), L"Karvo游戏中心");
  EXPECT_EQ(dialog_.title_text, L"正在更新 Karvo游戏中心...");
  EXPECT_TRUE(Control(IDC_PROGRESS).marquee);
  EXPECT_EQ(Control(IDC_PROGRESS).marquee_period_ms, 30u);
  EXPECT_FALSE(Control(IDC_STATUS).visible);
  EXPECT_FALSE(Control(IDC_CANCEL_BUTTON).visible);
  EXPECT_EQ(Control(IDC_HEADLINE).text, kLaunching);
  EXPECT_FALSE(backend_.minimize_box());
  EXPECT_FALSE(backend_.taskbar_button());
  // The marquee runs with its own period and there are no counts to show, so this view needs no
  // progress timer.
  EXPECT_FALSE(backend_.timer_running(kProgressTimer));
  EXPECT_TRUE(dialog_.no_update_event);
  EXPECT_TRUE(EventSeenByAnotherProcess());
  EXPECT_EQ(g_exit_calls, 0);
  EXPECT_TRUE(backend_.open());
}

TEST_F(DialogTest, OnlyUpdateTypeZeroMakesTheNamedEvent) {
  struct Case {
    int state, type;
    bool event;
  };
  for (Case c : {Case{kLaunchFailed, kUpdateNone, true}, Case{kLaunchUpdateCopy, kUpdateNone, true},
                 Case{kLaunchNormal, kUpdateInstalled, false}, Case{kLaunchNormal, kUpdateNeeded, false},
                 Case{kLaunchFailed, kUpdateNeeded, false}, Case{kLaunchNormal, kUpdateListError, false}}) {
    test_support::TempDir runtime;
    platform::ScopedNamedObjectFolder named_objects(runtime.path().string());
    pd::RecordingBackend backend;
    ZNKarvoDlg dialog(backend);
    dialog.SetLaunchState(c.state, c.type);
    EXPECT_EQ(dialog.launch_state, c.state);
    EXPECT_EQ(dialog.update_type, c.type);
    EXPECT_EQ(dialog.no_update_event, c.event) << c.state << " " << c.type;
    EXPECT_EQ(EventSeenByAnotherProcess(), c.event) << c.state << " " << c.type;
  }
}

TEST_F(DialogTest, AnUpdateShowsTheDownloadViewAndClosesWhenTheWorkerDoesNotStart) {
  for (int type : {kUpdateInstalled, kUpdateNeeded}) {
    g_exit_calls = 0;
    OpenedDialog opened(kLaunchNormal, type);
    pd::RecordingBackend& backend = opened.backend;
    EXPECT_EQ(backend.control(IDC_HEADLINE).text, L"正在更新 Karvo游戏中心...");
    EXPECT_TRUE(backend.control(IDC_STATUS).visible);
    EXPECT_EQ(backend.control(IDC_STATUS).text, L"正在下载更新");
    EXPECT_EQ(backend.control(IDC_PROGRESS).range_low, 0);
    EXPECT_EQ(backend.control(IDC_PROGRESS).range_high, 100);
    EXPECT_EQ(backend.control(IDC_PROGRESS).step, 1);
    EXPECT_FALSE(backend.control(IDC_PROGRESS).marquee);
    EXPECT_TRUE(backend.control(IDC_CANCEL_BUTTON).visible);
    // The timer has already been stopped by the time the dialog can be inspected, so the call log
    // is the only evidence that it was started, with id 1 and period 50.
    std::vector<std::wstring> calls = backend.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"SetTimer 1 50"), calls.end());
    // No core to start the worker: the dialog closes through WM_CLOSE, which ends the process.
    EXPECT_EQ(g_exit_calls, 1);
    EXPECT_EQ(g_exit_code, 0);
    EXPECT_FALSE(backend.timer_running(kProgressTimer));
  }
}

TEST_F(DialogTest, AFailedCheckKeepsTheTemplateState) {
  // Walks the failed-check types by value, which relies on them being consecutive from
  // kUpdateQueryFailed to kUpdateListError.
  for (int type = kUpdateQueryFailed; type <= kUpdateListError; ++type) {
    OpenedDialog opened(kLaunchNormal, type);
    pd::RecordingBackend& backend = opened.backend;
    EXPECT_EQ(backend.control(IDC_STATUS).text, kSample);
    EXPECT_TRUE(backend.control(IDC_STATUS).visible);
    EXPECT_EQ(backend.control(IDC_HEADLINE).text, kLaunching);
    EXPECT_TRUE(backend.control(IDC_CANCEL_BUTTON).visible);
    EXPECT_EQ(backend.control(IDC_CANCEL_BUTTON).text, L"取消(C)");
    EXPECT_EQ(backend.control(IDC_PROGRESS).pos, 0);
    EXPECT_FALSE(backend.control(IDC_PROGRESS).marquee);
    EXPECT_TRUE(backend.minimize_box());
    EXPECT_TRUE(backend.taskbar_button());
    EXPECT_FALSE(backend.timer_running(kProgressTimer));
    EXPECT_EQ(backend.queued(), 0u);
    EXPECT_TRUE(backend.message_boxes().empty());
  }
  // The counter is not reset inside the loop, so this covers every type at once.
  EXPECT_EQ(g_exit_calls, 0);
}

TEST_F(DialogTest, AFailedStartShowsTheStartingViewThenTheStartFailedBox) {
  // The failed launch overrides the update type: kUpdateInstalled and kUpdateNeeded would show the
  // download view after a normal launch, but get the marquee here.
  for (int type : {kUpdateNone, kUpdateInstalled, kUpdateNeeded}) {
    g_exit_calls = 0;
    OpenedDialog opened(kLaunchFailed, type);
    pd::RecordingBackend& backend = opened.backend;
    EXPECT_TRUE(backend.control(IDC_PROGRESS).marquee);
    EXPECT_FALSE(backend.control(IDC_CANCEL_BUTTON).visible);
    ASSERT_EQ(backend.message_boxes().size(), 1u);
    EXPECT_EQ(backend.message_boxes()[0].text, L"程序启动失败,请联系客服!");
    EXPECT_EQ(g_exit_calls, 1);
    EXPECT_EQ(g_exit_code, 0);
  }
}

TEST_F(DialogTest, TimerTurnsCountsIntoPositionAndText) {
  // This type leaves the sample text in place and the dialog open, so the test can drive OnTimer
  // by hand.
  Open(kLaunchNormal, kUpdateListMissing);
  struct Case {
    int64_t total, done;
    int pos;
    std::wstring text;
  };
  // The cases share one dialog and run in order, so each starts from what the last one left. A
  // total of 0 is skipped even when done is 500. 999 of 1000 is 99.9 percent, cut to 99, and both
  // counts are below 1024 bytes, so they show as 0 KB. 10,067,968 of 319,997,952 is cut to 3,
  // which then stays while the text changes to installing.
  const Case cases[] = {
      {0, 0, 0, kSample},  // nothing changes
      {0, 500, 0, kSample},
      {1000, 999, 99, L"正在下载更新（已下载0，共0 KB）"},
      {319997952, 10067968, 3, kSample},
      {2048, 2048, 3, L"正在安装更新..."},  // position left as it was
      {4096, 8192, 3, L"正在安装更新..."},
  };
  for (const Case& c : cases) {
    dialog_.total_bytes = c.total;
    dialog_.done_bytes = c.done;
    dialog_.OnTimer(kProgressTimer);
    EXPECT_EQ(Control(IDC_PROGRESS).pos, c.pos) << c.done << " of " << c.total;
    EXPECT_EQ(Control(IDC_STATUS).text, c.text) << c.done << " of " << c.total;
    // Once everything is downloaded the timer also limits the done count to the total: 8192 of
    // 4096 becomes 4096.
    if (c.total > 0 && c.done >= c.total) {
      EXPECT_EQ(dialog_.done_bytes, c.total);
    }
  }
  // Other timer ids do nothing.
  dialog_.total_bytes = 1000;
  // With the progress timer's id these counts would move the bar to 50, so a position still at 3
  // shows that the id was checked.
  dialog_.done_bytes = 500;
  dialog_.OnTimer(2);
  EXPECT_EQ(Control(IDC_PROGRESS).pos, 3);
}

TEST_F(DialogTest, UpdateEventsStoreCountsOnlyForUpdatesAndPostTheOutcome) {
  struct Case {
    int type, code;
    bool stores;
    std::wstring post;  // the PostMessage call, or empty
  };
  const Case cases[] = {
      {kUpdateNeeded, -1, false, L""},
      {kUpdateNeeded, kEventProgress, true, L""},
      {kUpdateInstalled, kEventProgress, true, L""},
      {kUpdateNeeded, kEventFailed, true, L"PostMessage 1126 0 0"},
      {kUpdateNeeded, kEventFinished, true, L"PostMessage 1125 0 0"},
      {kUpdateNone, kEventProgress, false, L""},
      {kUpdateNone, kEventFailed, false, L"PostMessage 1126 0 0"},
      {kUpdateNone, kEventFinished, false, L"PostMessage 1125 0 0"},
      {kUpdateListError, kEventProgress, false, L""},
  };
  for (const Case& c : cases) {
    pd::RecordingBackend backend;
    ZNKarvoDlg dialog(backend);
    // Set directly instead of through SetLaunchState, so the call log holds nothing but what
    // HandleUpdateEvent does.
    dialog.update_type = c.type;
    dialog.HandleUpdateEvent(c.code, 300, 200);
    EXPECT_EQ(dialog.total_bytes, c.stores ? 300 : 0) << c.type << " " << c.code;
    EXPECT_EQ(dialog.done_bytes, c.stores ? 200 : 0) << c.type << " " << c.code;
    std::vector<std::wstring> calls = backend.calls();
    if (c.post.empty()) {
      EXPECT_TRUE(calls.empty()) << c.type << " " << c.code;
    } else {
      // Compares the whole log: the handler may post its one message and touch nothing else in the
      // window, since it also gets called from a worker thread. Outcomes are posted for every
      // type, even where the counts are not stored.
      EXPECT_EQ(calls, std::vector<std::wstring>{c.post}) << c.type << " " << c.code;
    }
  }
}

TEST_F(DialogTest, OutcomeMessagesFromTheWorkerThreadArriveInOrder) {
  Open(kLaunchNormal, kUpdateListMissing);
  // Changed only after opening, so that no download is attempted but the worker's counts are still
  // stored.
  dialog_.update_type = kUpdateNeeded;
  std::thread worker([this] {
    for (int i = 1; i <= 1000; ++i) dialog_.HandleUpdateEvent(kEventProgress, 1000, i);
    dialog_.HandleUpdateEvent(kEventFailed, 0, 0);
    dialog_.HandleUpdateEvent(kEventFinished, 1000, 1000);
  });
  // No value is checked here because the interleaving differs from run to run; the point is that
  // timer reads and worker writes may overlap.
  for (int i = 0; i < 50; ++i) dialog_.OnTimer(kProgressTimer);  // reads while the worker writes
  worker.join();
  // Runs after the join, so both outcome messages are queued before any handler can add its own
  // behind them.
  backend_.RunQueued();
  ASSERT_GE(backend_.delivered().size(), 2u);  // then what their handlers posted
  EXPECT_EQ(backend_.delivered()[0].message, WM_UPDATE_FAILED);
  EXPECT_EQ(backend_.delivered()[0].wParam, 0u);
  EXPECT_EQ(backend_.delivered()[1].message, WM_UPDATE_COMPLETE);
}

// Notes the core's last_event whenever the dialog posts.
class PostWatchingBackend : public pd::RecordingBackend {
 public:
  void PostMessage(const pd::Message& message) override {
    // Taken at the moment of posting, this shows that the core updates last_event before it passes
    // the event to the dialog. The pointer can be null because the core is built from the dialog,
    // and so after this back end.
    if (core != nullptr) events_at_post.push_back(core->last_event);
    RecordingBackend::PostMessage(message);
  }
  CoreWrapper* core = nullptr;
  std::vector<int> events_at_post;
};

TEST_F(DialogTest, CoreRelaysEventsWithTheEngineTotalsFromTheWorkerThread) {
  PostWatchingBackend backend;
  ZNKarvoDlg dialog(backend);
  test_support::TempDir install;
  CoreWrapper core(&dialog, tq_common::other_helper::utf8_to_wide(install.path().string()));
  backend.core = &core;
  dialog.update_type = kUpdateNeeded;
  core.total_bytes = 5000;
  core.done_bytes = 1000;
  // The dialog gets the core's total, 5000, and not 77; its done count is the core's 1000 plus the
  // event's 500, giving 1500.
  core.OnUpdateEvent(kEventProgress, 77, 500, 9);  // the event's own total and speed are unused
  EXPECT_EQ(core.last_event, kEventProgress);
  EXPECT_EQ(dialog.total_bytes, 5000);
  EXPECT_EQ(dialog.done_bytes, 1500);
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) core.OnUpdateEvent(kEventProgress, 0, i, 0);
    core.OnUpdateEvent(kEventFailed, 0, 0, 0);
    core.OnUpdateEvent(kEventFinished, 0, 4000, 0);
  });
  for (int i = 0; i < 50; ++i) {
    const int64_t done = dialog.done_bytes;
    // The smallest event count is 0, added to the core's 1000, so no read may fall below 1000
    // however the threads interleave.
    EXPECT_GE(done, 1000);
  }
  worker.join();
  EXPECT_EQ(backend.events_at_post, (std::vector<int>{kEventFailed, kEventFinished}));
  EXPECT_EQ(backend.calls(), (std::vector<std::wstring>{L"PostMessage 1126 0 0", L"PostMessage 1125 0 0"}));
  // The finishing event comes last: 1000 plus 4000.
  EXPECT_EQ(dialog.done_bytes, 5000);
}

TEST_F(DialogTest, ErrorBoxTextsAndAnswers) {
  test_support::TempDir bin;
  const auto record = bin / "opened";
  bin.Write("xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.string() + ".tmp'\nmv '" +
                            record.string() + ".tmp' '" + record.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // Put in front so the script is found first, while the rest of the path stays available for the
  // mv it calls.
  setenv("PATH", (bin.path().string() + ":" + getenv("PATH")).c_str(), 1);

  struct Case {
    pd::WPARAM kind;
    int answer;
    std::wstring text;
  };
  // Kind 0 selects the update-failed text; 1 and 7 both give the start-failed text, so any other
  // kind is not treated as an error.
  for (Case c : {Case{0, pd::IDNO, L"升级失败,请重试或联系客服!"},
                 Case{1, pd::IDNO, L"程序启动失败,请联系客服!"},
                 Case{7, pd::IDYES, L"程序启动失败,请联系客服!"},
                 Case{0, pd::IDYES, L"升级失败,请重试或联系客服!"}}) {
    // Removes the record of an earlier yes answer, which would otherwise satisfy a later yes or
    // spoil a later no.
    std::filesystem::remove(record);
    g_exit_calls = 0;
    OpenedDialog opened(kLaunchNormal, kUpdateListMissing);
    pd::RecordingBackend& backend = opened.backend;
    ZNKarvoDlg& dialog = opened.dialog;
    // Queued before the message is delivered, because the box takes its answer as soon as it is
    // shown.
    backend.QueueMessageBoxAnswer(c.answer);
    dialog.PostMessage(WM_UPDATE_FAILED, c.kind);
    backend.RunQueued();
    ASSERT_EQ(backend.message_boxes().size(), 1u);
    const pd::MessageBoxRequest& box = backend.message_boxes()[0];
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, L"错误");
    EXPECT_EQ(box.yes_label, L"联系客服");
    EXPECT_EQ(box.no_label, L"退出");
    EXPECT_EQ(g_exit_calls, 1);  // closed whatever the answer
    if (c.answer == pd::IDYES) {
      // The address reaches xdg-open as its one argument.
      EXPECT_EQ(test_programs::WaitForFile(record), "1|" + web_chat_address());
    } else {
      // xdg-open runs as a separate process, so its absence can only be checked after giving it
      // some time to appear.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(std::filesystem::exists(record));
    }
  }
  const std::string address = web_chat_address();
  EXPECT_EQ(address.rfind("https://", 0), 0u);
  EXPECT_NE(address.find("/customer/?tenantID="), std::string::npos);
  EXPECT_NE(address.find("&customerID=&companyID=&openCustomerID=&openCompanyID=&channelType="),
            std::string::npos);
}

TEST_F(DialogTest, StartReportOnlyForTheCafeEdition) {
  for (const char* edition : {"0", "1"}) {
    ServerConfig::Instance()->edition = edition;
    BoxWatchingBackend backend(logger_);
    ZNKarvoDlg dialog(backend);
    dialog.set_exit_process(&RecordExit);
    dialog.SetLaunchState(kLaunchNormal, kUpdateListMissing);
    dialog.DoModal();
    // Both editions write to the same logger, so each is measured against the count just before
    // its own message.
    const int before = logger_.Count("网吧版本启动上报");
    dialog.PostMessage(WM_UPDATE_FAILED, 0);
    backend.RunQueued();
    ASSERT_EQ(backend.reports_before_box.size(), 1u);
    EXPECT_EQ(backend.reports_before_box[0] - before, edition[0] == '1' ? 1 : 0) << edition;
    // Checked again after the handler has finished: the report must come before the box, and must
    // not be repeated after it.
    EXPECT_EQ(logger_.Count("网吧版本启动上报") - before, edition[0] == '1' ? 1 : 0) << edition;
  }
}

TEST_F(DialogTest, CancelAltCAndTheCloseBoxEndTheProcess) {
  enum Way { kCancel, kAltC, kCloseBox };
  for (Way way : {kCancel, kAltC, kCloseBox}) {
    g_exit_calls = 0;
    OpenedDialog opened(kLaunchNormal, kUpdateListMissing);
    pd::RecordingBackend& backend = opened.backend;
    // Started by hand so that each way of closing has a running timer to stop.
    backend.SetTimer(kProgressTimer, 50);
    if (way == kCancel) backend.Click(IDC_CANCEL_BUTTON);
    if (way == kAltC) {
      // C without Alt must be left unhandled and post nothing; only the combination counts as
      // cancel.
      EXPECT_FALSE(backend.KeyDown('C', false));
      EXPECT_EQ(backend.queued(), 0u);
      EXPECT_TRUE(backend.KeyDown('C', true));
    }
    if (way == kCloseBox) backend.Close();
    backend.RunQueued();
    EXPECT_GE(g_exit_calls, 1) << way;
    EXPECT_EQ(g_exit_code, 0);
    EXPECT_FALSE(backend.timer_running(kProgressTimer));
    EXPECT_FALSE(backend.ended()) << "the process ends; the modal loop does not return";
    std::vector<std::wstring> calls = backend.calls();
    auto kill = std::find(calls.begin(), calls.end(), L"KillTimer 1");
    EXPECT_NE(kill, calls.end());
  }
}

// Enter ends the loop with IDOK and Escape with IDCANCEL, and neither calls the exit hook. A
// caller therefore gets control back from DoModal here, unlike after Cancel or the close box.
TEST_F(DialogTest, EnterAndEscapeEndTheModalLoopWithoutTheCloseSteps) {
  for (int key : {pd::VK_RETURN, pd::VK_ESCAPE}) {
    g_exit_calls = 0;
    OpenedDialog opened(kLaunchNormal, kUpdateNone);
    pd::RecordingBackend& backend = opened.backend;
    EXPECT_TRUE(backend.KeyDown(key, false));
    EXPECT_TRUE(backend.ended());
    EXPECT_EQ(backend.end_result(), key == pd::VK_RETURN ? pd::IDOK : pd::IDCANCEL);
    EXPECT_EQ(g_exit_calls, 0);
  }
}

TEST_F(DialogTest, PaintAndControlColours) {
  Open(kLaunchNormal, kUpdateNone);
  dialog_.DeliverPaint();
  std::vector<std::wstring> calls = backend_.calls();
  // Painting must be the last call in the log; 16777215 is 0xFFFFFF, the same white that the label
  // controls get below.
  EXPECT_EQ(calls.back(), L"FillBackground 16777215");
  EXPECT_EQ(dialog_.OnCtlColor(IDC_HEADLINE, pd::CTLCOLOR_STATIC), 0xFFFFFF);
  EXPECT_EQ(dialog_.OnCtlColor(IDC_STATUS, pd::CTLCOLOR_STATIC), 0xFFFFFF);
  // -1 means that no colour is supplied. Both the control and the colour kind have to match: the
  // button fails on the first, the headline with kind 1 on the second.
  EXPECT_EQ(dialog_.OnCtlColor(IDC_CANCEL_BUTTON, pd::CTLCOLOR_STATIC), -1);
  EXPECT_EQ(dialog_.OnCtlColor(IDC_HEADLINE, 1), -1);
  EXPECT_EQ(dialog_.OnQueryDragIcon(), IDR_MAINFRAME);
}

}  // namespace
