/*
 * Holds the settings that pick a server environment and turns them into URLs, ids and a pipe name.
 * Load finds the module's folder and LoadFromDir fills the fields from the files there; the
 * getters then build their strings afresh from those fields at call time. Endpoint getters go
 * through GetBaseUrl, so edition, LaunchMode and host index are weighed in one place. The fields
 * have no lock, so loading has to be finished before other threads call the getters.
 */
#include "tq_common/other/server_config.h"

#include <exception>

#include <json/json.h>

#include "build_config.h"
#include "platform/path_exists.h"
#include "platform/profile_ini.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/json_text.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/process_singleton.h"

namespace {

// A member of the pin.dat object as text; empty when absent or not convertible (arrays, objects).
std::string member_text(const Json::Value& root, const char* key) {
  // Looking up a key in a value that is neither an object nor null is an error in JsonCpp, so the
  // type is checked first.
  if (!root.isObject()) return std::string();
  const Json::Value& value = root[key];
  // Numbers and booleans pass this test and are turned into text, so a pin of 123 written without
  // quotes becomes "123". An absent key yields a null value, whose text is empty.
  if (!value.isConvertibleTo(Json::stringValue)) return std::string();
  try {
    return value.asString();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

ServerConfig* ServerConfig::Instance() {
  // The lambda creates the object with the constructor's defaults; Load has to be called
  // separately.
  return tq_common::ProcessSingleton<ServerConfig>::Get([] { return new ServerConfig(); });
}

// The defaults let the getters work before Load: production hosts, product 1, and an edition that
// matches none of the special cases. The order of the hosts matters, because callers select one by
// its index in GetBaseUrl.
ServerConfig::ServerConfig()
    : hosts{build_config::kPRODUCTION_HOST_1, build_config::kPRODUCTION_HOST_2,
            build_config::kPRODUCTION_HOST_3, build_config::kPRODUCTION_HOST_4,
            build_config::kPRODUCTION_HOST_5},
      LaunchMode(0),
      Product(1),
      edition("0") {}

void ServerConfig::Load(const char* edition_text, HMODULE module) {
  LoadFromDir(edition_text, tq_common::other_helper::get_module_dir(module));
}

// Can be called again: LaunchMode, Product, the three pin.dat fields and edition are all assigned
// anew, while hosts stays as constructed.
void ServerConfig::LoadFromDir(const char* edition_text, const std::wstring& dir) {
  const std::wstring client_file = dir + L"/client.ini";
  // Config\Config.ini and config\config.ini are one file: the lower-case spelling.
  const std::wstring product_file = dir + L"/config/config.ini";

  if (platform::PathFileExistsW(client_file.c_str())) {
    LaunchMode = static_cast<int>(
        platform::GetPrivateProfileIntW(L"General", L"LaunchMode", 0, client_file.c_str()));
  } else {
    // Resets the value explicitly, so that a test mode from an earlier load does not survive the
    // removal of client.ini.
    LaunchMode = 0;
  }
  // No existence check here: the default of 1 is handed to the query itself.
  Product = static_cast<int>(
      platform::GetPrivateProfileIntW(L"Product", L"value", 1, product_file.c_str()));

  std::string text = tq_common::other_helper::read_file_content((dir + L"/pin.dat").c_str());
  // pin.dat holds Base64 text around a JSON object, so it is decoded before parsing.
  text = tq_common::other_helper::base64_decode(text, false);

  Json::Value root;
  // The parse result is not examined. root starts out as null, and member_text answers "" for
  // anything but an object, so a root that did not become an object leaves pin, name and
  // netBarCode empty.
  tq_common::other_helper::parse_json_text(text, root);
  pin = member_text(root, "pin");
  name = member_text(root, "name");
  netBarCode = member_text(root, "netBarCode");

  // A std::string must not be assigned from a null pointer, so null becomes "". The getters
  // compare this text exactly: "1" selects the netbar servers, while "01" or "" does not.
  edition = edition_text ? edition_text : "";
}

bool ServerConfig::IsTestMode() const { return LaunchMode > 0; }

bool ServerConfig::IsProductOne() const { return Product == 1; }

// Exact match on "1"; other texts, "2" included, get the default id. BuildSignHeader differs here,
// as it has a separate id and type for "2".
std::string ServerConfig::GetAppId(const std::string& edition_text) const {
  return edition_text == "1" ? tq_common::constants::netbar_app_id
                             : tq_common::constants::default_app_id;
}

std::string ServerConfig::GetBusiType(const std::string& edition_text) const {
  return edition_text == "1" ? tq_common::constants::netbar_busi_type
                             : tq_common::constants::default_busi_type;
}

// The same 3 is written as reqChannel in BuildSignHeader and passed to MakeSign there, so a change
// has to be made in all three places.
int ServerConfig::GetChannelId(const std::string&) const { return 3; }

std::string ServerConfig::GetName() const { return name; }

// The order of the tests sets the priority: edition "1" goes to the netbar servers, then
// LaunchMode 1 or 2 to a test server, and index matters after that. With the five built-in hosts,
// index 4 gives the last one and index 5 the default production base.
std::string ServerConfig::GetBaseUrl(unsigned index) const {
  if (edition == "1") return GetNetbarBaseUrl();
  if (LaunchMode == 1) return build_config::kTEST1_API_BASE;
  if (LaunchMode == 2) return build_config::kTEST2_API_BASE;
  if (index < hosts.size()) return hosts[index];
  return build_config::kDEFAULT_PRODUCTION_BASE;
}

std::string ServerConfig::GetNetbarBaseUrl() const {
  if (LaunchMode == 1) return build_config::kNETBAR_TEST1_BASE;
  if (LaunchMode == 2) return build_config::kNETBAR_TEST2_BASE;
  return build_config::kNETBAR_PRODUCTION_BASE;
}

std::string ServerConfig::GetUpgradeUrl(unsigned index) const {
  // With edition "1" GetBaseUrl already answers with the netbar base, so index has no influence
  // and just the path differs.
  if (edition == "1") return GetBaseUrl(index) + "netbar-api/version/upgrade";
  return GetBaseUrl(index) + "kx-version/version/upgrade";
}

std::string ServerConfig::GetOrderDataUrl(unsigned index) const {
  return GetBaseUrl(index) + "qgame/defense/getOrderData";
}

std::string ServerConfig::GetHeartBeatUrl(unsigned index) const {
  return GetBaseUrl(index) + "qgame/defense/heartBeat";
}

std::string ServerConfig::GetDefenseGlobalUrl(unsigned index) const {
  return GetBaseUrl(index) + "qgame/defense/findDefenseGlobal";
}

std::string ServerConfig::GetDefenseGameRuleUrl(unsigned index) const {
  return GetBaseUrl(index) + "kx-defense/defenseGameRule/findDefenseGameRuleByTime";
}

std::string ServerConfig::GetSessionIdUrl(unsigned index) const {
  return GetBaseUrl(index) + "/kx-defense/defenseSession/getSessionId";
}

std::string ServerConfig::GetNotifyLoginResultUrl() const {
  // The getters without an index use position 0, the first production host. Edition "1" and
  // LaunchMode 1 or 2 still redirect them, since GetBaseUrl tests those before the index.
  return GetBaseUrl(0) + "qgame/defense/notifyLoginResult";
}

std::string ServerConfig::GetNotifyStatusUrl() const {
  return GetBaseUrl(0) + "qgame/defense/notifyStatus";
}

std::string ServerConfig::GetNotifyLoginStepUrl() const {
  return GetBaseUrl(0) + "qgame/defense/notifyLoginStep";
}

std::string ServerConfig::GetReportLoginTimeUrl() const {
  return GetBaseUrl(0) + "qgame/defense/reportLoginTime";
}

std::string ServerConfig::GetExchangeAccountUrl() const {
  return GetBaseUrl(0) + "qgame/defense/exchangeAccount";
}

std::string ServerConfig::GetComplaintUrl() const {
  return GetBaseUrl(0) + "kx-defense/defenseReport/complaint";
}

std::string ServerConfig::GetScreenShotUrl() const {
  return GetBaseUrl(0) + "kx-defense/defenseReport/screenShot";
}

std::string ServerConfig::GetReportAnyUrl() const {
  return GetBaseUrl(0) + "kx-defense/defenseReport/reportAny";
}

std::string ServerConfig::GetUserInfoOperatorUrl() const {
  return GetBaseUrl(0) + "kx-defense/defenseReport/tqUserInfoOperator";
}

std::string ServerConfig::GetSessionHeartBeatUrl() const {
  return GetBaseUrl(0) + "/kx-defense/defenseSession/heartBeat";
}

std::string ServerConfig::GetCloseSessionUrl() const {
  return GetBaseUrl(0) + "/kx-defense/defenseSession/closeSession";
}

std::string ServerConfig::GetReportUrl() const {
  // Test mode is tested before the edition, so edition "1" with LaunchMode 1 reports to the
  // default project and not to the netbar collector.
  if (IsTestMode()) return std::string(build_config::kCOLLECTOR_BASE) + "sa?project=default";
  if (edition == "1") return std::string(build_config::kNETBAR_COLLECTOR_BASE) + "sa?project=tolvane";
  return std::string(build_config::kCOLLECTOR_BASE) + "sa?project=production";
}

std::string ServerConfig::GetPipeGuid() const {
  // Any Product other than 1, including 0, gets the second name.
  return IsProductOne() ? "{52BBF6F1-D95A-4D63-99D1-922B6323644E}"
                        : "{931306EA-9D16-4257-8987-877480038CF3}";
}
