/*
 * Hands usage events to the sensors_analytics SDK for one process-wide ShenceReport. Init must
 * come before ReportStart, because it starts the SDK and sets the versions that the event carries.
 * ReportStart tracks the event, Report flushes, and the destructor shuts the SDK down.
 */
#include "tq_common/shence_report.h"

#include <sys/stat.h>
#include <unistd.h>


#include "sensors_analytics/sensors_analytics.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/process_singleton.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace {

constexpr int kMaxStagedRecords = 32;

}  // namespace

ShenceReport* ShenceReport::Instance() {
  // The constructor is private, so the object is made by a lambda inside this member, which has
  // access to it.
  return tq_common::ProcessSingleton<ShenceReport>::Get([] { return new ShenceReport(); });
}

void ShenceReport::Init(const char* server_url_in, int internal_version_in, const char* distinct_id_in,
                        const char* login_id, const char* extra_in, const char* app_version_in,
                        bool is_login_id) {
  using namespace tq_common::other_helper;
  server_url = server_url_in ? server_url_in : "";

  std::string login = login_id ? login_id : "";
  // A login id shorter than two characters counts as none: "7" falls back to distinct_id_in, "42"
  // is used.
  distinct_id = login.size() > 1 ? login : (distinct_id_in ? distinct_id_in : "");

  std::string folder = wstring_to_ansi(get_exe_dir());
  std::string staging_folder = folder + "/shence";
  // The folder must exist before the SDK gets a file path inside it.
  if (access(staging_folder.c_str(), F_OK) != 0) mkdir(staging_folder.c_str(), 0755);
  staging_file_path = staging_folder + "/staging_file";

  if (app_version_in != nullptr) {
    // Only a null version falls back to the executable's file version; an empty one is kept.
    app_version = app_version_in;
  } else {
    app_version = get_file_version((folder + "/" + get_exe_name_ansi()).c_str());
  }
  internal_version = internal_version_in;

  sensors_analytics::Init(staging_file_path, server_url, distinct_id, is_login_id, kMaxStagedRecords);
  extra = extra_in ? extra_in : "";
}

bool ShenceReport::Log(const std::string& text) {
  using namespace tq_common::other_helper;
  // A missing logger is no error, so the result is true either way.
  if (g_logger == nullptr) return true;
  g_logger->Log(LOG_LEVEL_INFO, __FILE__, "ShenceReport::Log", __LINE__, "[%s]: %s",
                ansi_to_utf8(wstring_to_ansi(L"神策")).c_str(), ansi_to_utf8(text).c_str());
  return true;
}

void ShenceReport::ReportStart(int result) {
  sensors_analytics::PropertiesNode properties;
  properties.SetString("karvoIB_result", std::to_string(result));
  properties.SetString("karvoIB_login_channel", ServerConfig::Instance()->GetName());
  properties.SetString("karvoIB_version", app_version);
  properties.SetNumber("karvoIB_Internal_version", internal_version);
  sensors_analytics::Track("karvoIB_start", properties);
  Log(tq_common::other_helper::wstring_to_ansi(L"网吧版本启动上报"));
}

void ShenceReport::Report() {
  // A failed flush leaves at most a DEBUG record; the caller is not told.
  if (!sensors_analytics::Flush() && g_logger != nullptr) {
    g_logger->LogW(LOG_LEVEL_DEBUG, L"" __FILE__, L"ShenceReport::Report", __LINE__,
                   L"ShenceReport report error!");
  }
}

ShenceReport::~ShenceReport() { sensors_analytics::Shutdown(); }
