// The two command-line payloads: compact JSON, scrambled with the payload key.
#include <json/json.h>

#include "build_config.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/launch_names.h"
#include "znkarvo/znkarvo_core.h"

namespace znkarvo {

namespace {

// FastWriter puts everything on one line and ends it with a line feed, which is scrambled along
// with the text.
std::string compact(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}

}  // namespace

// ParseCmd in the started copy reads these four keys by name, so a renamed key must change in both
// places. JsonCpp keeps members sorted by key, whatever the order of assignment.
std::string rename_launch_json(const std::string& xml_url, const std::string& update_content,
                               int is_gray_update, int update_type) {
  Json::Value payload(Json::objectValue);
  payload["is_gray_update"] = is_gray_update;
  payload["update_content"] = update_content;
  payload["update_type"] = update_type;
  payload["xml_url"] = xml_url;
  return compact(payload);
}

std::string day_flag(int year, int month, int day) {
  using namespace tq_common::other_helper;
  // Month and day are not zero-padded: 5 March 2024 ends in "_2024_3_5" before hashing.
  return get_string_md5(
      string_format("%s_%d_%d_%d", build_config::kFLAG_MARKER, year, month, day).c_str());
}

LocalDay local_day(time_t moment) {
  // Straight from the C library: no calendar type whose range of years could refuse the date.
  tm local{};
  localtime_r(&moment, &local);
  return LocalDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string main_exe_launch_json(int year, int month, int day) {
  Json::Value payload(Json::objectValue);
  payload["base_channel"] = kBaseChannel;
  payload["flag"] = day_flag(year, month, day);
  payload["version"] = kInternalVersion;
  return compact(payload);
}

std::wstring scramble_payload(const std::string& json) {
  using namespace tq_common::other_helper;
  // ParseCmd decrypts with this same key. Hex text holds no blanks or quotes, so the payload stays
  // one argument.
  const std::string& key = tq_common::constants::payload_key;
  std::string hex = rc4_hex_encrypt(json.data(), static_cast<int>(json.size()), key.c_str(),
                                    static_cast<int>(key.size()));
  return ansi_to_wide(hex.c_str());
}

namespace {
constexpr wchar_t kInstalledListPrefix[] = L"--installed=";
}  // namespace

std::wstring installed_list_argument(const std::string& list_url) {
  return kInstalledListPrefix + scramble_payload(list_url);
}

std::string installed_list_url(const std::wstring& argument) {
  using namespace tq_common::other_helper;
  const std::wstring prefix = kInstalledListPrefix;
  if (argument.compare(0, prefix.size(), prefix) != 0) return std::string();
  const std::string hex = wide_to_ansi(argument.substr(prefix.size()).c_str());
  const std::string& key = tq_common::constants::payload_key;
  return rc4_hex_decrypt(hex.c_str(), static_cast<int>(hex.size()), key.c_str(),
                         static_cast<int>(key.size()));
}

}  // namespace znkarvo
