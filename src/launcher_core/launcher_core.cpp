#include "launcher_core/launcher_core.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include <boost/thread.hpp>
#include <json/json.h>

#include "platform/path_exists.h"
#include "platform/profile_ini.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/json_text.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace {

// The start configuration's members. A key of another JSON type than its member's counts as
// absent, like a missing one.
int config_int(const Json::Value& root, const char* key) {
  // JsonCpp refuses a lookup by key in an array or a plain value, so anything but an object is
  // turned away first. A number too large for int gives 0 too.
  if (!root.isObject()) return 0;
  const Json::Value& value = root[key];
  return value.isInt() ? value.asInt() : 0;
}

std::string config_string(const Json::Value& root, const char* key) {
  if (!root.isObject()) return std::string();
  const Json::Value& value = root[key];
  return value.isString() ? value.asString() : std::string();
}

std::filesystem::path fs_path(const std::wstring& path) {
  return std::filesystem::path(tq_common::other_helper::wstring_to_ansi(path));
}

// Creates the folder with its missing parents; a failure is left for the later steps to meet.
void create_folder(const std::wstring& path) {
  std::error_code ignored;
  std::filesystem::create_directories(fs_path(path), ignored);
}

// A value of the user record as text: null, absent, arrays and objects give "".
std::string member_text(const Json::Value& root, const char* key) {
  if (!root.isObject()) return std::string();
  const Json::Value& value = root[key];
  // Numbers and booleans do convert: 12 gives "12" and true gives "true".
  if (value.isNull() || !value.isConvertibleTo(Json::stringValue)) return std::string();
  return value.asString();
}

// What the reader made of the text, also of one that does not parse in full.
Json::Value parse_json(const std::string& text) {
  Json::Value root;
  // The outcome of the parse is not checked, since member_text gives "" for a root that is not an
  // object.
  tq_common::other_helper::parse_json_text(text, root);
  return root;
}

}  // namespace

LauncherCoreWrapper::LauncherCoreWrapper()
    : version(0),
      product_id(0),
      channel_id(0),
      retry_times(0),
      is_gray_update(0),
      total_bytes(0),
      done_bytes(0),
      last_event(-1),
      stop_requested(false) {
  downloader.StopWhen(&stop_requested);
}

// The worker is released, not interrupted or joined; the downloader's destructor stops a transfer.
LauncherCoreWrapper::~LauncherCoreWrapper() = default;

std::string LauncherCoreWrapper::GetVersionHeader() {
  const std::string sign = ServerConfig::Instance()->BuildSignHeader(product_type);
  return tq_common::other_helper::string_format("%s\r\nversion:%d\r\nplatform:%d\r\n", sign.c_str(),
                                                version, product_id);
}

std::string LauncherCoreWrapper::GetTokenHeader() {
  const std::string sign = ServerConfig::Instance()->BuildSignHeader(product_type);
  // A token set by the owner wins. Otherwise the ini file is read again at each call, as the
  // result is not kept in the member.
  const std::string user_token = token.empty() ? GetUserToken() : token;
  return tq_common::other_helper::string_format("%s\r\ntoken:%s", sign.c_str(), user_token.c_str());
}

// The base versions of the hooks do nothing and report nothing launched; a derived class overrides
// those it needs.
void LauncherCoreWrapper::OnUpdateEvent(int, int64_t, int64_t, int64_t) {}

std::wstring LauncherCoreWrapper::GetRenameLaunchArgs() { return std::wstring(); }

bool LauncherCoreWrapper::LaunchMainExe() { return false; }

void LauncherCoreWrapper::OnUpdateListBuilt() {}

bool LauncherCoreWrapper::InitConfig(const char* json) {
  return InitConfigInDir(json, tq_common::other_helper::get_exe_dir());
}

bool LauncherCoreWrapper::InitConfigInDir(const char* json, const std::wstring& dir) {
  Json::Value root;
  // Only null or unparsable text fails. Once the text is parsed the answer is true, even if a key
  // is absent or a folder cannot be created.
  if (json == nullptr || !tq_common::other_helper::parse_json_text(json, root)) return false;

  try {
    version = config_int(root, "version");
    product_id = config_int(root, "product_id");
    channel_id = config_int(root, "channel_id");
    product_type = config_string(root, "product_type");
    app_id = config_string(root, "app_id");
    busi_type = config_string(root, "busi_type");
    base_channel = config_string(root, "base_channel");
    retry_times = config_int(root, "retry_times");
    launcher_exe_name = tq_common::other_helper::utf8_to_wide(config_string(root, "znlauncer_exe"));

    exe_dir = dir;
    // The paths are plain joins, which is why dir has no trailing separator: "/opt/game" gives
    // "/opt/game/update/".
    update_dir = exe_dir + L"/update/";
    config_ini_path = exe_dir + L"/config/config.ini";
    create_folder(exe_dir + L"/config");

    update_exe_path = exe_dir + L"/__update__.exe";
    exe_path = exe_dir + L"/" + tq_common::other_helper::get_exe_name();
    if (!platform::PathFileExistsW(update_dir.c_str())) create_folder(update_dir);

    third_party_path =
        tq_common::other_helper::utf8_to_wide(config_string(root, "third_party_path"));
    if (!third_party_path.empty() && !platform::PathFileExistsW(third_party_path.c_str())) {
      create_folder(third_party_path);
    }

    // The update copy left by an earlier self-update.
    ::unlink(tq_common::other_helper::wstring_to_ansi(update_exe_path).c_str());
  } catch (const std::exception&) {
    // Only an exhausted memory gets here; the members set so far stay.
  }
  return true;
}

void LauncherCoreWrapper::Reset() {
  // timed_join with zero wait joins a worker that has already ended; one still running is
  // interrupted and waited for. This comes before the clearing below, so that no worker uses the
  // list meanwhile or misses a stop request. Calling Reset on the worker thread, for instance from
  // OnUpdateEvent, would make the thread wait for itself.
  if (update_thread && update_thread->joinable() &&
      !update_thread->timed_join(boost::posix_time::milliseconds(0))) {
    update_thread->interrupt();
    update_thread->join();
  }
  stop_requested = false;
  token.clear();
  last_event = -1;
  total_bytes = 0;
  done_bytes = 0;
  last_report.clear();
  update_list.clear();
}

void LauncherCoreWrapper::RequestStop() {
  // Set before the downloader's flag, so that a worker whose transfer is aborted already finds the
  // request and can tell it from a failed download.
  stop_requested = true;
  downloader.stop_ = true;
}

std::string LauncherCoreWrapper::GetUserToken() {
  try {
    std::vector<wchar_t> buffer(10240);
    platform::GetPrivateProfileStringW(L"User", L"UserInfo", L"", buffer.data(),
                                       static_cast<unsigned>(buffer.size()),
                                       config_ini_path.c_str());
    const std::string scrambled = tq_common::other_helper::wide_to_utf8(buffer.data());

    const std::string& key = tq_common::constants::user_info_key;
    const std::string record = tq_common::other_helper::rc4_hex_decrypt(
        scrambled.c_str(), static_cast<int>(scrambled.size()), key.c_str(),
        static_cast<int>(key.size()));
    if (record.empty()) return std::string();

    const std::string user_info = member_text(parse_json(record), "userInfo");
    if (user_info.empty()) return std::string();
    Json::Value inner;  // a text that does not parse holds no token, whatever was read of it
    if (!tq_common::other_helper::parse_json_text(user_info, inner)) return std::string();
    return member_text(inner, "token");
  } catch (const std::exception&) {
    return std::string();
  }
}

bool LauncherCoreWrapper::HasThirdPartyPath() const { return !third_party_path.empty(); }

void LauncherCoreWrapper::ReportFailure(int scene, int code, const char* desc) {
  // 5 to 9 are the error codes of UpdateResult and 1001 is kEventFailed. Other scenes leave the
  // last report as it was.
  const bool reported = (scene >= 5 && scene <= 9) || scene == 1001;
  if (!reported) return;
  // Scene 6 with code 404 and a null desc gives "scene[6]code[404]desc[]"; null is replaced
  // because "%s" must not receive it.
  last_report = tq_common::other_helper::string_format("scene[%d]code[%d]desc[%s]", scene, code,
                                                       desc != nullptr ? desc : "");
}
