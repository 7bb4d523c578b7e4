// Process-wide reporter of usage events to the analytics collector, over the analytics SDK.
#pragma once

#include <string>

class ShenceReport {
 public:
  static ShenceReport* Instance();

  // The string arguments may be null: server_url, distinct_id and extra then become empty, and
  // app_version comes from the executable.
  void Init(const char* server_url, int internal_version, const char* distinct_id, const char* login_id,
            const char* extra, const char* app_version, bool is_login_id);
  bool Log(const std::string& text);
  void ReportStart(int result);
  void Report();

  ~ShenceReport();

  // These three return references to the object's own strings, which are empty before Init and
  // change with a later Init.
  const std::string& StagingFilePath() const { return staging_file_path; }
  const std::string& DistinctId() const { return distinct_id; }
  const std::string& AppVersion() const { return app_version; }

 private:
  ShenceReport() = default;

  std::string server_url;
  std::string staging_file_path;
  std::string distinct_id;
  std::string app_version;
  int internal_version = 0;
  std::string extra;
};
