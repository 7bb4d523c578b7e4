// The update engine: start configuration, version query, update list, pruning and digest
// comparison, the download-and-install worker and the self-replacement through the update copy.
//
// Every operation takes the installation folder from exe_dir (set by InitConfig, or by
// InitConfigInDir for a folder chosen by the caller), never from the running executable's path,
// except where it asks for the running file's own name (NeedRenameLaunch, RenameLaunch's source).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "launcher_core/update_entry.h"
#include "tq_common/curl/curl_downloader_new.h"

namespace boost {
class thread;
}

// UpdateResult codes of CheckUpdate, InitUpdate, InitUpdateList and FormatUpdateList.
enum UpdateResult {
  kUpdateNone = 0,           // nothing to update
  kUpdateInstalled = 1,      // update needed, an installation is recorded
  kUpdateNeeded = 3,         // update needed
  kUpdateQueryFailed = 5,    // the version query got no reply body
  kUpdateListMissing = 6,    // the update list was not received
  kUpdateReplyNotJson = 7,   // the version reply is not JSON
  kUpdateListNotXml = 8,     // the update list is not XML or has no root element
  kUpdateListError = 9,      // an error occurred while reading the update list
};

// UpdateEvent codes passed through OnUpdateEvent.
enum UpdateEvent {
  kEventProgress = 1000,  // (file length, bytes received, speed); once with zeros at the start
  kEventFailed = 1001,    // a download, its digest check or a copy failed
  kEventFinished = 1003,  // the update is installed
};

class LauncherCoreWrapper {
 public:
  LauncherCoreWrapper();
  ~LauncherCoreWrapper();
  LauncherCoreWrapper(const LauncherCoreWrapper&) = delete;
  LauncherCoreWrapper& operator=(const LauncherCoreWrapper&) = delete;

  // Virtual operations, in slot order.
  virtual bool RenameLaunch();
  virtual std::string GetVersionHeader();
  virtual std::string GetTokenHeader();
  virtual void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed);
  virtual std::wstring GetRenameLaunchArgs();
  virtual bool LaunchMainExe();
  virtual void OnUpdateListBuilt();

  // Start configuration (launcher_core.cpp).
  bool InitConfig(const char* json);
  // The same with the installation folder given (no trailing separator); InitConfig calls it with
  // the executable's folder.
  bool InitConfigInDir(const char* json, const std::wstring& dir);
  void Reset();
  // Asks a running update to stop (any thread): the worker ends before its next entry of either
  // pass, a running transfer is aborted and a running unpack ends at once (the file under way
  // keeps its old content); every download or unpack that begins while the request stands ends
  // at once. The files already in place stay, and the run ends without an event, a failure
  // report or an ini value. Reset clears the request.
  void RequestStop();
  bool StopRequested() const { return stop_requested; }
  std::string GetUserToken();
  bool HasThirdPartyPath() const;
  void ReportFailure(int scene, int code, const char* desc);

  // Version query (version_query.cpp).
  int CheckUpdate();
  int InitUpdate();
  // The reply handling of InitUpdate: parse, shape checks and the branches that follow.
  int HandleVersionReply(const std::string& reply);
  static bool IsUpdateError(int result);
  int CheckLocalXmlUrl();
  bool IsAutoUpdateFlagSet();
  bool IsNotInstalled();

  // Update list (update_list.cpp).
  int InitUpdateList(const char* list_url);
  int BuildUpdateList(const char* xml);
  int FormatUpdateList(const char* xml, const char* section);

  // Pruning and digest comparison (list_pruning.cpp).
  void CleanDriveRoot();
  bool ScanThirdPartyFolder();
  void PruneThirdParty();
  void PruneProductZip();
  int CompareDigests();
  bool IsHotUpdated(const wchar_t* name, const wchar_t* local_md5);

  // Update worker (update_worker.cpp).
  bool StartUpdate();
  void UpdateThread();
  static void OnDownloadProgress(void* user_data, int64_t total_bytes, int64_t done_bytes,
                                 int64_t bytes_per_second);
  bool UnzipFile(const wchar_t* zip_name, const wchar_t* dest_dir);
  void WriteGrayState(int value);

  // Self-replacement (self_replacement.cpp).
  bool NeedRenameLaunch();
  bool IsUpdateCopyRunning();
  void DeleteUpdateCopy();

  std::list<UpdateEntry> update_list;
  std::list<UpdateEntry> third_party_files;
  int version;
  std::string update_content;  // UTF-8
  int product_id;
  int channel_id;
  std::string app_id;
  std::string busi_type;
  std::string base_channel;
  int retry_times;
  int is_gray_update;
  std::wstring exe_dir;          // installation folder, no trailing separator
  std::wstring update_dir;       // exe_dir + "/update/"
  std::wstring config_ini_path;  // exe_dir + "/config/config.ini"
  std::string token;
  std::string xml_url;
  std::atomic<int64_t> total_bytes;  // read by the owner's OnUpdateEvent on the worker thread
  std::atomic<int64_t> done_bytes;
  std::wstring update_exe_path;  // exe_dir + "/__update__.exe"
  std::wstring exe_path;         // exe_dir + "/" + the running executable's file name
  std::wstring third_party_path;
  std::wstring launcher_exe_name;
  std::string last_report;
  std::string product_type;
  CurlDownloader downloader;
  std::atomic<int> last_event;  // -1: none
  std::atomic<bool> stop_requested;
  boost::shared_ptr<boost::thread> update_thread;
};
