// The launcher application's core over the update engine: start configuration, command line,
// single instance, the update decision, starting the main client and the update copy, and the
// relay of update events to the dialog.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "launcher_core/launcher_core.h"

class ZNKarvoDlg;

// How this process was started (launch_state).
enum LaunchState {
  kLaunchNormal = 0,      // no payload on the command line
  kLaunchUpdateCopy = 2,  // started as the update copy with its payload as the command line
  kLaunchFailed = 3,      // starting the main client or the update copy failed
};

// Scene of a failed start in ReportError.
constexpr int kSceneStartFailed = 1002;

class CoreWrapper : public LauncherCoreWrapper {
 public:
  // install_dir: the installation folder without a trailing separator; empty takes the
  // executable's folder (tests pass a temporary one).
  explicit CoreWrapper(ZNKarvoDlg* dialog, const std::wstring& install_dir = std::wstring());

  // Start-up, in the order the application calls them.
  bool Init();
  void ParseCmd();
  bool CanRun();
  bool IsAnotherInstance();
  bool KillStrayMainExe();
  void WriteChannel();

  // The update decision and launching.
  bool Run();
  bool HandleUpdate();
  bool LaunchSelf();
  void ReportError(int scene, int code);

  // Overrides of the engine's virtual operations.
  void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed) override;
  std::wstring GetRenameLaunchArgs() override;
  bool LaunchMainExe() override;

  // After the modal loop ended through the base OK or Cancel command: asks a running update to
  // stop (RequestStop: the worker ends before its next entry, a transfer is aborted) and joins
  // the worker, so that no thread runs into the exit-time destructors. Files already installed
  // stay, each whole; no event follows.
  void StopUpdateWorker();

  // The process's command line (GetCommandLineW); tests may replace it before Init.
  std::wstring command_line;
  // The folder every path of this class is formed in.
  const std::wstring& install_dir() const { return install_dir_; }

  ZNKarvoDlg* launcher_dialog;
  int launch_state;
  int update_type;

 private:
  std::wstring install_dir_;
  // The list whose package the update copy that started this launcher has installed (from the
  // command line that LaunchSelf writes); empty in any other start.
  std::string installed_list_url_;
  int start_error_ = 0;  // system error code of the failed start, for both of its records
};

// The one core of the process, created by the application; empty until then.
extern boost::shared_ptr<CoreWrapper> g_core_wrapper;

namespace znkarvo {

// The compact JSON texts of the two payloads (before scrambling), and their scrambled form.
std::string rename_launch_json(const std::string& xml_url, const std::string& update_content,
                               int is_gray_update, int update_type);
std::string main_exe_launch_json(int year, int month, int day);
std::wstring scramble_payload(const std::string& json);
// The command line that the update copy gives the installed launcher: "--installed=" and the
// scrambled URL of the list whose update it installed. An empty text when it is no such line.
std::wstring installed_list_argument(const std::string& list_url);
std::string installed_list_url(const std::wstring& argument);
// The day's "flag": MD5 of the build's marker word with the local date.
std::string day_flag(int year, int month, int day);

// A local date: year, month (1 to 12), day of the month (1 to 31).
struct LocalDay {
  int year;
  int month;
  int day;
};
// The local date of a moment.
LocalDay local_day(time_t moment);

}  // namespace znkarvo
