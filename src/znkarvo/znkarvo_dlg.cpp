#include "znkarvo/znkarvo_dlg.h"

#include <unistd.h>

#include <chrono>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/module.h"
#include "platform/named_object.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/process/process_helper.h"
#include "tq_common/shence_report.h"
#include "znkarvo/held_objects.h"
#include "znkarvo/launch_names.h"
#include "znkarvo/znkarvo_core.h"

namespace pd = platform::dialog;
using tq_common::process_helper::process_is_exist;

namespace {

constexpr wchar_t kCaption[] = L"Karvo游戏中心";
constexpr wchar_t kLaunchingText[] = L"应用准备就绪，正在启动中...";
// Placeholder text of the template: ShowDownloadingView replaces it and ShowLaunchingView hides
// its control.
constexpr wchar_t kSampleDownloadText[] = L"正在下载更新（已下载9,832，共312,498 KB）";
constexpr int kOuterWidth = 400;
constexpr int kOuterHeight = 129;
// All three colour bytes are equal, so the value is white in RGB and BGR order alike.
constexpr std::uint32_t kWhite = 0xFFFFFF;

pd::DialogTemplate MakeTemplate() {
  pd::DialogTemplate t;
  t.caption = kCaption;
  t.width = 217;
  t.height = 48;
  t.minimize_box = true;
  t.taskbar_button = true;
  t.background = kWhite;
  t.controls = {
      {IDC_PROGRESS, pd::ControlKind::Progress, L"", 6, 20, 206, 9, true, true, false},
      {IDC_CANCEL_BUTTON, pd::ControlKind::Button, L"取消(C)", 165, 32, 48, 14, true, false, false},
      {IDC_HEADLINE, pd::ControlKind::Static, kLaunchingText, 7, 7, 170, 8, true, false, true},
      {IDC_STATUS, pd::ControlKind::Static, kSampleDownloadText, 7, 35, 148, 8, true, false, false},
  };
  return t;
}

// The size test comes first, so one index is valid in both strings. Just A to Z are folded,
// whatever the locale; any other letter must match exactly.
bool equals_ignoring_ascii_case(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The handlers capture this, so the map is tied to this object's address. The second field is 0
// except for WM_COMMAND, where it selects the control.
ZNKarvoDlg::ZNKarvoDlg(pd::DialogBackend& backend)
    : Dialog(backend), template_(MakeTemplate()), exit_process_(&_exit) {
  message_map_ = {
      {pd::WM_PAINT, 0, [this](WPARAM, LPARAM) { OnPaint(); return LRESULT(0); }},
      {pd::WM_QUERYDRAGICON, 0, [this](WPARAM, LPARAM) { return OnQueryDragIcon(); }},
      {pd::WM_CLOSE, 0, [this](WPARAM, LPARAM) { OnClose(); return LRESULT(0); }},
      {pd::WM_CTLCOLOR, 0, [this](WPARAM w, LPARAM l) { return OnCtlColor(w, l); }},
      {WM_UPDATE_COMPLETE, 0, [this](WPARAM w, LPARAM l) { return OnUpdateComplete(w, l); }},
      {WM_UPDATE_FAILED, 0, [this](WPARAM w, LPARAM l) { return OnUpdateFailed(w, l); }},
      {pd::WM_TIMER, 0, [this](WPARAM w, LPARAM) { OnTimer(unsigned(w)); return LRESULT(0); }},
      {pd::WM_COMMAND, IDC_CANCEL_BUTTON,
       [this](WPARAM, LPARAM) { OnCancelButton(); return LRESULT(0); }},
  };
}

void ZNKarvoDlg::SetLaunchState(int state, int type) {
  launch_state = state;
  update_type = type;
  // With nothing to update, the named event is created and handed to hold_until_exit; the flag
  // records whether that gave an object.
  if (type == kUpdateNone) {
    no_update_event = znkarvo::hold_until_exit(platform::create_named_event(
                          tq_common::constants::launch_event_guid)) != nullptr;
  }
}

void ZNKarvoDlg::HandleUpdateEvent(int code, int64_t total, int64_t done) {
  // An event with code -1 is dropped whole, its byte counts included.
  if (code == -1) return;
  if (update_type == kUpdateInstalled || update_type == kUpdateNeeded) {
    total_bytes = total;
    done_bytes = done;
  }
  // The outcome is posted after the counts are stored, so the handler that receives it already
  // sees the final numbers.
  if (code == kEventFailed) {
    PostMessage(WM_UPDATE_FAILED, 0);
  } else if (code == kEventFinished) {
    PostMessage(WM_UPDATE_COMPLETE);
  }
}

bool ZNKarvoDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  backend().SetIcon(IDR_MAINFRAME);
  backend().SetOuterSize(kOuterWidth, kOuterHeight);
  backend().SetCaption(kCaption);
  title_text = tq_common::other_helper::wstring_format(L"正在更新 %ls...", kCaption);
  LoadAccelerators({{'C', true, IDC_CANCEL_BUTTON}});

  const bool failed = launch_state == kLaunchFailed;
  if (update_type == kUpdateNone && !failed) {
    ShowLaunchingView();
  } else if ((update_type == kUpdateInstalled || update_type == kUpdateNeeded) && !failed) {
    ShowDownloadingView();
    WaitClientExit();
    SetTimer(kProgressTimer, kProgressTimerPeriodMs);
    StartUpdate();
  } else if (failed) {
    ShowLaunchingView();
    PostMessage(WM_UPDATE_FAILED, 1);
  }
  // Any other combination (a failed check of a normal start) keeps the template state.
  return true;
}

// A list that no longer needs an update closes the dialog. A list that could not be read again
// (StartUpdate leaves its failure in last_report) is the update's failure: the error box.
void ZNKarvoDlg::StartUpdate() {
  if (!g_core_wrapper) {
    PostMessage(pd::WM_CLOSE);
  } else if (!g_core_wrapper->StartUpdate()) {
    if (g_core_wrapper->last_report.empty()) {
      PostMessage(pd::WM_CLOSE);
    } else {
      PostMessage(WM_UPDATE_FAILED, 0);
    }
  }
}

// Also called from OnUpdateComplete with the download view on screen, so it has to undo that
// view's status text and progress bar as well.
void ZNKarvoDlg::ShowLaunchingView() {
  backend().ShowControl(IDC_STATUS, false);
  backend().SetMarquee(IDC_PROGRESS, true, kMarqueePeriodMs);
  backend().SetControlText(IDC_HEADLINE, kLaunchingText);
  backend().ShowControl(IDC_CANCEL_BUTTON, false);
  backend().SetMinimizeBox(false);
  ShowInTaskbar(GetSafeHwnd(), false);
}

void ZNKarvoDlg::ShowDownloadingView() {
  backend().SetControlText(IDC_HEADLINE, title_text);
  backend().ShowControl(IDC_STATUS, true);
  backend().SetControlText(IDC_STATUS, L"正在下载更新");
  // The range matches the percentage that OnTimer computes.
  backend().SetProgressRange(IDC_PROGRESS, 0, 100);
  backend().SetProgressStep(IDC_PROGRESS, 1);
}

bool ZNKarvoDlg::ShowInTaskbar(platform::dialog::HWND window, bool show) {
  return window != nullptr && window->ShowInTaskbar(show);
}

// Makes up to ten passes, one second apart, and returns even if a program is still running after
// the last; the caller is not told which case it was.
void ZNKarvoDlg::WaitClientExit() {
  for (int pass = 0; pass < 10; ++pass) {
    bool running = process_is_exist(znkarvo::kMainExeName);
    running = process_is_exist(znkarvo::kDefenderExeName) || running;
    running = process_is_exist(znkarvo::kCoreExeName) || running;
    if (!running) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void ZNKarvoDlg::OnTimer(unsigned id) {
  if (id != kProgressTimer) return;
  // Each atomic is read once, so the comparison and the percentage below use the same values even
  // if the worker stores new ones meanwhile.
  const int64_t total = total_bytes;
  const int64_t done = done_bytes;
  if (total > 0 && done >= total) {
    done_bytes = total;
    backend().SetControlText(IDC_STATUS, L"正在安装更新...");
  } else if (total > 0) {
    // The total is above zero here, so the division is defined. For example, 512,000 of 2,048,000
    // bytes gives 0.25 and position 25.
    const int position =
        static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100);
    backend().SetProgressPos(IDC_PROGRESS, position);
    // Whole KB, the remainder dropped: 10,068,000 bytes show as 9832. The cast to int holds for
    // totals below 2 TiB.
    const std::wstring done_kb = FormatNumber(static_cast<int>(done / 1024));
    const std::wstring total_kb = FormatNumber(static_cast<int>(total / 1024));
    backend().SetControlText(
        IDC_STATUS, tq_common::other_helper::wstring_format(L"正在下载更新（已下载%ls，共%ls KB）",
                                                            done_kb.c_str(), total_kb.c_str()));
  }
}

std::wstring ZNKarvoDlg::FormatNumber(int value) {
  std::wostringstream out;
  try {
    out.imbue(std::locale(""));
  } catch (const std::runtime_error&) {
    // The environment names a locale this system lacks: no grouping.
  }
  // These two settings affect floating-point output; an int still prints without decimals.
  // Grouping comes from the locale, so 9832 becomes 9,832 where it groups by thousands with
  // commas.
  out.setf(std::ios::fixed);
  out.precision(2);
  out << value;
  return out.str();
}

ZNKarvoDlg::LRESULT ZNKarvoDlg::OnUpdateComplete(WPARAM, LPARAM) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  KillTimer(kProgressTimer);
  const std::wstring name =
      tq_common::other_helper::get_path_name(platform::module_file_name(nullptr));
  bool started = false;
  if (!equals_ignoring_ascii_case(name, znkarvo::kLauncherExeName)) {
    started = g_core_wrapper && g_core_wrapper->LaunchSelf();
    if (started) PostMessage(pd::WM_CLOSE);
  } else {
    ShowLaunchingView();
    started = g_core_wrapper && g_core_wrapper->LaunchMainExe();
  }
  if (!started) PostMessage(WM_UPDATE_FAILED, 1);
  return 0;
}

// The report and the deletion must come before exit_process_, because _exit runs no destructors or
// exit handlers. A download still in progress is not waited for.
void ZNKarvoDlg::OnClose() {
  ShenceReport::Instance()->Report();
  KillTimer(kProgressTimer);
  if (g_core_wrapper) g_core_wrapper->DeleteUpdateCopy();
  exit_process_(0);
}

void ZNKarvoDlg::OnCancelButton() { PostMessage(pd::WM_CLOSE); }

bool ZNKarvoDlg::PreTranslateMessage(pd::Message* message) {
  if (message->message == pd::WM_KEYDOWN || message->message == pd::WM_SYSKEYDOWN) {
    // The table holds a single entry, the cancel key, so a match can go straight to closing.
    // Returning true consumes the key.
    if (TranslateAccelerator(*message)) {
      PostMessage(pd::WM_CLOSE);
      return true;
    }
  }
  return Dialog::PreTranslateMessage(message);
}

void ZNKarvoDlg::OnPaint() { backend().FillBackground(kWhite); }

ZNKarvoDlg::LRESULT ZNKarvoDlg::OnCtlColor(WPARAM control_id, LPARAM kind) {
  // The two text controls get the same white that OnPaint fills in behind them; other controls get
  // -1 in place of a colour.
  if (kind == pd::CTLCOLOR_STATIC && (control_id == IDC_HEADLINE || control_id == IDC_STATUS)) {
    return kWhite;
  }
  return -1;
}

ZNKarvoDlg::LRESULT ZNKarvoDlg::OnQueryDragIcon() { return IDR_MAINFRAME; }
