#include "znkarvo/znkarvo_core.h"

#include <errno.h>
#include <unistd.h>

#include <filesystem>

#include <boost/thread.hpp>
#include <json/json.h>

#include "platform/command_line.h"
#include "platform/named_object.h"
#include "platform/own_command_line.h"
#include "platform/path_exists.h"
#include "platform/profile_ini.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/fingerprint.h"
#include "tq_common/other/json_text.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/process/process_helper.h"
#include "tq_common/shence_report.h"
#include "znkarvo/held_objects.h"
#include "znkarvo/launch_names.h"
#include "znkarvo/znkarvo_dlg.h"
#include "znkarvo/znkarvo_log.h"

boost::shared_ptr<CoreWrapper> g_core_wrapper;

using namespace tq_common::other_helper;
namespace process_helper = tq_common::process_helper;

CoreWrapper::CoreWrapper(ZNKarvoDlg* dialog, const std::wstring& install_dir)
    : command_line(platform::own_command_line()),
      launcher_dialog(dialog),
      launch_state(kLaunchNormal),
      update_type(kUpdateNone),
      install_dir_(install_dir.empty() ? get_exe_dir() : install_dir) {}

bool CoreWrapper::Init() {
  ServerConfig* server_config = ServerConfig::Instance();
  Json::Value config(Json::objectValue);
  config["version"] = znkarvo::kInternalVersion;
  config["product_id"] = 3;
  config["product_type"] = "0";
  config["channel_id"] = server_config->GetChannelId(znkarvo::kEdition);
  config["app_id"] = server_config->GetAppId(znkarvo::kEdition);
  config["busi_type"] = server_config->GetBusiType(znkarvo::kEdition);
  config["base_channel"] = znkarvo::kBaseChannel;
  config["znlauncer_exe"] = wide_to_utf8_via_ansi(znkarvo::kLauncherExeName);
  config["third_party_path"] = wide_to_utf8(get_local_appdata_dir() + L"/karvo_cef");

  ShenceReport* reporter = ShenceReport::Instance();
  reporter->Init(server_config->GetReportUrl().c_str(), znkarvo::kInternalVersion,
                 get_machine_id().c_str(), "", "0", nullptr, false);

  InitConfigInDir(config.toStyledString().c_str(), install_dir_);
  ParseCmd();

  const std::wstring res_dir = install_dir_ + L"/res";
  if (!platform::PathFileExistsW(res_dir.c_str())) {
    // The error_code overload reports failure without throwing.
    std::error_code ignored;  // a folder that cannot be made leaves the start going on
    std::filesystem::create_directories(wstring_to_ansi(res_dir), ignored);
  }
  WriteChannel();
  // A main client that is already running makes Init fail, which ends this launcher; the
  // configuration and channel file have been written by then.
  return !process_helper::process_is_exist(znkarvo::kMainExeName);
}

namespace {

std::string member_string(const Json::Value& root, const char* key) {
  // Arrays, objects and missing members give "", since asString cannot convert the first two.
  const Json::Value& value = root[key];
  return value.isString() || value.isNumeric() || value.isBool() ? value.asString() : std::string();
}

int member_int(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  // A missing member is null and gives 0; so does a number written as a string, such as "1". A
  // value out of int range also gives 0 instead of throwing.
  return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

}  // namespace

void CoreWrapper::ParseCmd() {
  static const wchar_t kMethod[] = L"CoreWrapper::ParseCmd";
  std::vector<std::wstring> args = platform::split_command_line(command_line);
  ZNKARVO_LOGW(LOG_LEVEL_INFO, kMethod, L"argc = %d", static_cast<int>(args.size()));
  if (args.empty()) {
    launch_state = kLaunchNormal;
    return;
  }
  ZNKARVO_LOGW(LOG_LEVEL_INFO, kMethod, L"cmd = %ls", args[0].c_str());

  const std::string& key = tq_common::constants::payload_key;
  std::string scrambled = wide_to_ansi(args[0].c_str());
  std::string text = rc4_hex_decrypt(scrambled.c_str(), static_cast<int>(scrambled.size()),
                                     key.c_str(), static_cast<int>(key.size()));
  ZNKARVO_LOGW(LOG_LEVEL_INFO, kMethod, L"cmd = %ls", ansi_to_wide(text.c_str()).c_str());

  Json::Value root;
  // A root that is not an object carries no payload: a normal start.
  if (!tq_common::other_helper::parse_json_text(text, root) || !root.isObject()) {
    launch_state = kLaunchNormal;
    installed_list_url_ = znkarvo::installed_list_url(args[0]);
    return;
  }
  xml_url = member_string(root, "xml_url");
  update_content = member_string(root, "update_content");
  is_gray_update = member_int(root, "is_gray_update");
  update_type = member_int(root, "update_type");
  launch_state = kLaunchUpdateCopy;
}

bool CoreWrapper::CanRun() {
  // The order matters: an update copy never reaches IsAnotherInstance, so it neither takes the
  // single-instance mutex nor is stopped by it.
  if (launch_state == kLaunchNormal && IsAnotherInstance()) {
    ZNKARVO_LOG(LOG_LEVEL_ERROR, "CoreWrapper::CanRun", "quit 1");
    return false;
  }
  if (IsUpdateCopyRunning()) {
    ZNKARVO_LOG(LOG_LEVEL_ERROR, "CoreWrapper::CanRun", "quit 2");
    return false;
  }
  return true;
}

bool CoreWrapper::IsAnotherInstance() {
  std::unique_ptr<platform::NamedObject> mutex =
      platform::create_named_mutex(znkarvo::kSingleInstanceMutex);
  if (!mutex) {
    // No place that another user cannot take or spoil: without exclusion two starts could update
    // at once, so this start counts as a second one.
    const int code = errno;
    ZNKARVO_LOG(LOG_LEVEL_ERROR, "CoreWrapper::IsAnotherInstance", "mutex unavailable, errno %d",
                code);
    return true;
  }
  const bool exists = mutex->already_exists();
  znkarvo::hold_until_exit(std::move(mutex));
  return exists;
}

bool CoreWrapper::KillStrayMainExe() {
  DWORD process_id = 0;
  process_helper::get_main_process_id(znkarvo::kMainExeName, &process_id);
  if (process_id == 0) return true;
  std::wstring text = process_helper::get_process_command_line(process_id);
  // LaunchMainExe passes "--data=", so a client with "data=" in its command line counts as
  // properly started and is left running.
  if (text.find(L"data=") == std::wstring::npos) process_helper::terminate_process(process_id);
  return true;
}

void CoreWrapper::WriteChannel() {
  const std::wstring file = install_dir_ + L"/channelconfig.cfg";
  platform::WritePrivateProfileStringW(L"channel", L"from",
                                       utf8_to_wide(znkarvo::kBaseChannel).c_str(), file.c_str());
}

bool CoreWrapper::HandleUpdate() {
  auto failed = [this] {
    start_error_ = errno;
    launch_state = kLaunchFailed;
    ReportError(kSceneStartFailed, start_error_);
    return false;
  };
  auto start_without_update = [this, &failed] {
    if (!update_exe_path.empty()) unlink(wstring_to_ansi(update_exe_path).c_str());
    return LaunchMainExe() ? true : failed();
  };
  if (launch_state == kLaunchNormal) {
    update_type = kUpdateNone;
    update_type = CheckUpdate();
    if (update_type == kUpdateNone) return start_without_update();
  }
  if (launch_state == kLaunchNormal &&
      (update_type == kUpdateInstalled || update_type == kUpdateNeeded) && NeedRenameLaunch()) {
    if (installed_list_url_.empty() || installed_list_url_ != xml_url) {
      return RenameLaunch() ? false : failed();
    }
    // The update copy has just installed this list's package, and the list asks for it again:
    // the package did not bring the listed files. Another hand-over would do the same for ever;
    // the launcher goes on as after an installed update and starts the main client.
    ZNKARVO_LOG(LOG_LEVEL_ERROR, "CoreWrapper::HandleUpdate",
                "package of the list installed, still needed: %s", xml_url.c_str());
    update_type = kUpdateNone;
    return start_without_update();
  }
  return true;
}

bool CoreWrapper::Run() {
  bool result = HandleUpdate();
  if (IsUpdateError(update_type)) {
    // A failed update check must not keep the user from the main client, so it is started anyway;
    // the dialog appears whether or not that works.
    result = true;
    if (!LaunchMainExe()) {
      start_error_ = errno;
      launch_state = kLaunchFailed;
      ReportError(kSceneStartFailed, start_error_);
    }
  } else if (launch_state == kLaunchFailed) {
    // The second record carries the code of the failure, not what the first record's I/O left.
    result = true;
    ReportError(kSceneStartFailed, start_error_);
  }
  if (result) {
    // Without a dialog there is nothing to show, so the caller is told to stop even though the
    // launches above have taken place.
    if (launcher_dialog == nullptr) return false;
    launcher_dialog->SetLaunchState(launch_state, update_type);
  }
  return result;
}

bool CoreWrapper::LaunchMainExe() {
  static const wchar_t kMethod[] = L"CoreWrapper::LaunchMainExe";
  if (process_helper::process_is_exist(znkarvo::kMainExeName)) return true;
  const std::wstring path = install_dir_ + L"/" + znkarvo::kMainExeName;
  ZNKARVO_LOGW(LOG_LEVEL_INFO, kMethod, L"%ls", path.c_str());

  const znkarvo::LocalDay today = znkarvo::local_day(time(nullptr));
  std::wstring payload = znkarvo::scramble_payload(
      znkarvo::main_exe_launch_json(today.year, today.month, today.day));
  std::wstring arguments = wstring_format(L"--data=%ls", payload.c_str());

  PROCESS_INFORMATION info;
  if (process_helper::create_process(path.c_str(), arguments.data(), nullptr, &info)) {
    ZNKARVO_LOGW(LOG_LEVEL_DEBUG, kMethod, L"pid = %d", static_cast<int>(info.dwProcessId));
    return true;
  }
  const int code = errno;
  ZNKARVO_LOGW(LOG_LEVEL_DEBUG, kMethod, L"launch core exe error");
  errno = code;
  return false;
}

bool CoreWrapper::LaunchSelf() {
  static const wchar_t kMethod[] = L"CoreWrapper::LaunchSelf";
  const std::wstring path = install_dir_ + L"/" + znkarvo::kLauncherExeName;
  // The installed launcher learns which list's update this copy has installed.
  std::wstring arguments = znkarvo::installed_list_argument(xml_url);
  PROCESS_INFORMATION info;
  if (process_helper::create_process(path.c_str(), arguments.data(), nullptr, &info)) {
    ZNKARVO_LOGW(LOG_LEVEL_DEBUG, kMethod, L"pid = %d", static_cast<int>(info.dwProcessId));
    return true;
  }
  const int code = errno;
  ZNKARVO_LOGW(LOG_LEVEL_DEBUG, kMethod, L"launch self error");
  errno = code;
  return false;
}

void CoreWrapper::ReportError(int scene, int code) {
  ZNKARVO_LOG(LOG_LEVEL_ERROR, "CoreWrapper::ReportError", "%s",
              string_format("scene[%d]code[%d]", scene, code).c_str());
}

void CoreWrapper::OnUpdateEvent(int code, int64_t, int64_t now, int64_t) {
  last_event = code;
  if (launcher_dialog != nullptr) {
    // Progress covers the whole update: with done_bytes at 300 and now at 50 the dialog gets 350
    // of total_bytes. The event's own total and speed are not passed on.
    launcher_dialog->HandleUpdateEvent(code, total_bytes, done_bytes + now);
  }
}

// The payload carries this process's update_type and texts, which ParseCmd in the copy puts back
// into the same fields.
std::wstring CoreWrapper::GetRenameLaunchArgs() {
  return znkarvo::scramble_payload(
      znkarvo::rename_launch_json(xml_url, update_content, is_gray_update, update_type));
}

void CoreWrapper::StopUpdateWorker() {
  if (!update_thread) return;
  // The stop request comes before the join, which would otherwise wait for the update to run its
  // full course. A thread already joined is skipped, so a repeated call does no harm.
  RequestStop();
  if (update_thread->joinable()) update_thread->join();
}
