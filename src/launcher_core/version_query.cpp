// The version query: asks the version server whether the client must be updated.
#include <exception>
#include <string>
#include <vector>

#include <json/json.h>

#include "build_config.h"
#include "launcher_core/launcher_core.h"
#include "platform/profile_ini.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/http_get.h"
#include "tq_common/other/json_text.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace {

// Records of this operation carry the engine's source name and the line numbers that the log
// format fixes for them, whatever the layout of this file.
const char kSourceFile[] = "launcher_core";
const char kInitUpdate[] = "LauncherCoreWrapper::InitUpdate";
const int kLineNoReply = 246;
const int kLineNotJson = 255;
const int kLineReply = 260;

const int kReplyTimeoutSeconds = 5;

const char kLocalListContent[] = "正式服本地测试升级";
const char kAutoCheckContent[] =
    "检测到本地文件需要升级，系统已自动为您升级， 完成后将重启客户端。";

// The members of the reply's "retData" that the query uses.
struct VersionReply {
  // Stays false when "retData" is absent or null. The other members then keep their defaults, and
  // the empty meta_xml makes HandleVersionReply answer kUpdateNone.
  bool has_ret_data = false;
  int version = 0;
  std::string meta_xml;
  int is_update = 0;
  std::string content;
};

// An integer member: absent or null is 0, a boolean 0 or 1; text, arrays, objects and numbers
// out of range are no integer.
bool reply_int(const Json::Value& object, const char* key, int* out) {
  const Json::Value& value = object[key];
  if (value.isNull()) return true;
  if (value.isString() || value.isArray() || value.isObject()) return false;
  // A real number in range passes and loses its fraction, so 2.7 is read as 2. Without this test a
  // number too large for an int would make asInt throw.
  if (!value.isConvertibleTo(Json::intValue)) return false;
  *out = value.asInt();
  return true;
}

// A text member: absent or null is "", anything but a string is no text.
bool reply_string(const Json::Value& object, const char* key, std::string* out) {
  const Json::Value& value = object[key];
  if (value.isNull()) return true;
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

// False when the reply is not JSON or not of the reply's shape.
bool parse_reply(const std::string& text, VersionReply* reply) {
  Json::Value root;
  // The object test must come before the lookup: indexing a JSON array or number with a text key
  // is an error in jsoncpp.
  if (!tq_common::other_helper::parse_json_text(text, root) || !root.isObject()) return false;
  const Json::Value& ret_data = root["retData"];
  if (ret_data.isNull()) return true;
  if (!ret_data.isObject()) return false;
  reply->has_ret_data = true;
  // Reading stops at the first member of the wrong kind. The members before it are already filled,
  // but the caller drops the whole reply on false.
  return reply_int(ret_data, "version", &reply->version) &&
         reply_string(ret_data, "metaXml", &reply->meta_xml) &&
         reply_int(ret_data, "isUpdate", &reply->is_update) &&
         reply_string(ret_data, "content", &reply->content);
}

bool equals_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::wstring read_ini_text(const wchar_t* section, const wchar_t* key, unsigned room,
                           const std::wstring& file) {
  // The buffer starts zero-filled, so the text built from it ends properly even if nothing is
  // written. The room counts the terminator too.
  std::vector<wchar_t> buffer(room);
  platform::GetPrivateProfileStringW(section, key, L"", buffer.data(), room, file.c_str());
  return std::wstring(buffer.data());
}

// InitUpdate up to the reply: the request, or the local list override.
int query_version(LauncherCoreWrapper& core) {
  const std::string url = tq_common::other_helper::string_format(
      "%s?channel=%s",
      ServerConfig::Instance()->GetUpgradeUrl(static_cast<unsigned>(core.retry_times)).c_str(),
      core.base_channel.c_str());
  const std::string header = core.GetVersionHeader();

  // A list address in the ini file takes the place of the version server: its result is final and
  // no version request is sent. Only -1 lets the query go on.
  const int local_result = core.CheckLocalXmlUrl();
  if (local_result != -1) return local_result;

  std::string reply;
  if (tq_common::other_helper::http_get(url.c_str(), header, &reply, kReplyTimeoutSeconds) == 0) {
    if (g_logger != nullptr) {
      g_logger->Log(LOG_LEVEL_ERROR, kSourceFile, kInitUpdate, kLineNoReply,
                    "InitUpdate ERROR url[%s]header[%s]recv[%s]", url.c_str(), header.c_str(),
                    reply.c_str());
    }
    return kUpdateQueryFailed;
  }

  return core.HandleVersionReply(reply);
}

}  // namespace

// StartUpdate later fetches the list again from the xml_url that this query stores, so a check has
// to come before it.
int LauncherCoreWrapper::CheckUpdate() {
  Reset();
  is_gray_update = 0;
  return InitUpdate();
}

int LauncherCoreWrapper::InitUpdate() {
  // Set beforehand so that an exception, which skips the assignment below, still yields a failure
  // code to report.
  int result = kUpdateQueryFailed;
  try {
    result = query_version(*this);
  } catch (const std::exception&) {
    // Only an exhausted memory gets here: the query counts as failed.
  }
  ReportFailure(result, result, "");
  return result;
}

int LauncherCoreWrapper::HandleVersionReply(const std::string& reply) {
  VersionReply data;
  if (!parse_reply(reply, &data)) {
    if (g_logger != nullptr) {
      g_logger->Log(LOG_LEVEL_ERROR, kSourceFile, kInitUpdate, kLineNotJson,
                    "[update] parse data failed: %s", reply.c_str());
    }
    return kUpdateReplyNotJson;
  }
  if (g_logger != nullptr) {
    g_logger->Log(LOG_LEVEL_INFO, kSourceFile, kInitUpdate, kLineReply, "InitUpdate: %s",
                  reply.c_str());
  }

  // An equal version goes on: with version 12 here, a reply of 12 is still checked against the
  // list, while 11 ends as kUpdateNone. A missing version counts as 0.
  if (data.version < version) return kUpdateNone;
  if (data.meta_xml.empty()) return kUpdateNone;
  xml_url = data.meta_xml;

  if (data.has_ret_data && data.is_update != 0) {
    // Done before the list is fetched, so it happens whatever InitUpdateList returns.
    platform::WritePrivateProfileSectionW(L"hot_update", nullptr, config_ini_path.c_str());
    update_content = data.content;
    int result = InitUpdateList(xml_url.c_str());
    // The list still asks for files, but a non-zero Install flag turns the answer into
    // kUpdateInstalled. UpdateThread sets that flag after putting all entries in place, when
    // third_party_path is not empty.
    if (result == kUpdateNeeded && !IsNotInstalled()) result = kUpdateInstalled;
    return result;
  }

  // Reached when the server sends a list address without asking for an update. The list is then
  // compared only if the ini flag does not already cover this version, and kUpdateNeeded is passed
  // on whatever the Install flag says.
  if (IsAutoUpdateFlagSet()) return kUpdateNone;
  update_content = kAutoCheckContent;
  return InitUpdateList(xml_url.c_str());
}

// Both ends belong to the range: 5 and 9 are errors, 4 and 10 are not. The test rests on the
// numeric values of the result codes, so renumbering them changes its meaning.
bool LauncherCoreWrapper::IsUpdateError(int result) { return result >= 5 && result <= 9; }

// Returns -1 when the ini file names no list, otherwise the outcome of that list. Version numbers
// are not compared on this path.
int LauncherCoreWrapper::CheckLocalXmlUrl() {
  const std::wstring local_url = read_ini_text(L"General", L"xml_url", 10240, config_ini_path);
  if (local_url.empty()) return -1;
  xml_url = tq_common::other_helper::wide_to_utf8_via_ansi(local_url);
  update_content = kLocalListContent;
  platform::WritePrivateProfileSectionW(L"hot_update", nullptr, config_ini_path.c_str());
  int result = InitUpdateList(xml_url.c_str());
  if (result == kUpdateNeeded && !IsNotInstalled()) result = kUpdateInstalled;
  return result;
}

// The flag holds the MD5 of the marker, "_" and the version number. A flag written for version 7
// hashes a text ending in "_7", so it no longer matches once version is 8.
bool LauncherCoreWrapper::IsAutoUpdateFlagSet() {
  const std::string flag = tq_common::other_helper::wide_to_utf8(
      read_ini_text(L"AutoUpdate", L"flag", 256, config_ini_path));
  // An empty flag ends here even in test mode, so the rewrite below only replaces a flag that
  // already has a value.
  if (flag.empty()) return false;

  const std::string marked = std::string(build_config::kFLAG_MARKER) + "_" + std::to_string(version);
  const std::string expected = tq_common::other_helper::get_string_md5(marked.c_str());
  if (equals_ignoring_ascii_case(flag, expected)) return true;

  // In test mode a flag that does not match is replaced by the expected digest and counts as set.
  // The next call then succeeds at the comparison above.
  if (ServerConfig::Instance()->IsTestMode()) {
    platform::WritePrivateProfileStringW(L"AutoUpdate", L"flag",
                                         tq_common::other_helper::utf8_to_wide(expected).c_str(),
                                         config_ini_path.c_str());
    return true;
  }
  return false;
}

// A missing key reads as the default 0 and so counts as not installed.
bool LauncherCoreWrapper::IsNotInstalled() {
  return platform::GetPrivateProfileIntW(L"Install", L"flag", 0, config_ini_path.c_str()) == 0;
}
