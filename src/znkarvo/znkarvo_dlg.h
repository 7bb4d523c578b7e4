// The launcher's dialog: the starting view (marquee while the main client starts) and the download
// view (progress from the update worker's byte counts), the outcome messages of an update, the
// error box and the close that ends the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/dialog/dialog.h"

class CoreWrapper;

// Private messages that carry an update's outcome to the dialog's thread.
constexpr unsigned WM_UPDATE_COMPLETE = platform::dialog::WM_USER + 101;
constexpr unsigned WM_UPDATE_FAILED = platform::dialog::WM_USER + 102;  // wParam 0 update, 1 start

// Template 102: control ids, the icon and the accelerator table.
constexpr int IDC_PROGRESS = 1053;
constexpr int IDC_CANCEL_BUTTON = 1015;
constexpr int IDC_HEADLINE = 1057;
constexpr int IDC_STATUS = 1058;
constexpr int IDR_MAINFRAME = 128;
constexpr unsigned kProgressTimer = 1;
constexpr unsigned kProgressTimerPeriodMs = 50;
constexpr unsigned kMarqueePeriodMs = 30;

class ZNKarvoDlg : public platform::dialog::Dialog {
 public:
  using WPARAM = platform::dialog::WPARAM;
  using LPARAM = platform::dialog::LPARAM;
  using LRESULT = platform::dialog::LRESULT;
  // Ends the process at once with the exit code, running nothing else (_exit).
  using ExitProcess = void (*)(int);

  explicit ZNKarvoDlg(platform::dialog::DialogBackend& backend);

  // From the core, before DoModal (main thread).
  void SetLaunchState(int launch_state, int update_type);
  // From the core for every update event (the worker's thread but for the first).
  void HandleUpdateEvent(int code, int64_t total_bytes, int64_t done_bytes);

  static std::wstring FormatNumber(int value);

  // The process-ending step of OnClose; tests replace it to watch it.
  void set_exit_process(ExitProcess exit_process) { exit_process_ = exit_process; }

  // Handlers of the message map.
  void OnTimer(unsigned id);
  LRESULT OnUpdateComplete(WPARAM, LPARAM);
  LRESULT OnUpdateFailed(WPARAM kind, LPARAM);
  void OnClose();
  void OnCancelButton();
  void OnPaint();
  LRESULT OnCtlColor(WPARAM control_id, LPARAM kind);
  LRESULT OnQueryDragIcon();

  void ShowLaunchingView();
  void ShowDownloadingView();
  // Adds or removes the window's task-bar button; false when the window system cannot.
  bool ShowInTaskbar(platform::dialog::HWND window, bool show);
  void WaitClientExit();
  // Starts the update worker through the core; closes the dialog or posts the update's failure
  // when it does not start.
  void StartUpdate();

  int launch_state = 0;
  int update_type = 0;
  bool no_update_event = false;  // the named event is held
  std::wstring title_text;
  std::atomic<int64_t> total_bytes{0};
  std::atomic<int64_t> done_bytes{0};

 protected:
  const platform::dialog::DialogTemplate& Template() const override { return template_; }
  const platform::dialog::MessageMap& GetMessageMap() const override { return message_map_; }
  bool OnInitDialog() override;
  bool PreTranslateMessage(platform::dialog::Message* message) override;

 private:
  platform::dialog::DialogTemplate template_;
  platform::dialog::MessageMap message_map_;
  ExitProcess exit_process_;
};

// The customer-service web-chat address (a value of the build).
std::string web_chat_address();
