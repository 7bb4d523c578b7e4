// Resumable download of one URL into one local file over HTTP(S) with libcurl's easy interface.
// The body goes to "<local path>.part", which replaces the local file when the transfer succeeded.
// One object keeps its easy handle, and with it the open connections and TLS sessions, from one
// request to the next (the HEAD and the GET of a download, and the downloads that follow).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CurlDownloader {
 public:
  // (user data, total bytes, bytes done, average bytes per second); totals include a resumed part.
  typedef void (*ProgressCallback)(void* user_data, int64_t total_bytes, int64_t done_bytes,
                                   int64_t bytes_per_second);

  // The user pointer of the transfer callback, alive for one DownloadFile call.
  struct ProgressData {
    void* user_data;
    CurlDownloader* downloader;
    void* handle;  // the easy handle (CURL*)
    ProgressCallback callback;
  };

  CurlDownloader();
  ~CurlDownloader();
  CurlDownloader(const CurlDownloader&) = delete;
  CurlDownloader& operator=(const CurlDownloader&) = delete;

  // 0 when the file stands at local_path; -999 for a failure of the downloader itself (unknown
  // length, HEAD failed or stopped, no handle, partial file not opened, option refused, partial
  // file not moved into place, an answer that does not continue the partial file, a finished file
  // whose length is not the one the HEAD reported); else the libcurl code of the failed transfer
  // (22 HTTP error, 23 write error, 42 stop). A resume is taken only from a 206 answer whose
  // Content-Range starts at the partial file's length. A partial file that the server cannot
  // continue (such an answer, a 416, a wrong length) is removed, so the next call starts afresh.
  // Calls on one object run one at a time.
  int DownloadFile(const char* url, const wchar_t* local_path, void* user_data,
                   ProgressCallback callback);
  // The same with the partial file at partial_path in place of local_path + ".part" (its folder
  // must exist; it is renamed to local_path, so both lie on one file system).
  int DownloadFileVia(const char* url, const wchar_t* local_path, const wchar_t* partial_path,
                      void* user_data, ProgressCallback callback);

  // The length a HEAD request for url reports, or -1.0.
  double GetDownloadFileLength(std::string url);

  // libcurl's transfer-information callback (CURLOPT_XFERINFOFUNCTION).
  static int XferInfoCallback(void* progress_data, int64_t dltotal, int64_t dlnow, int64_t ultotal,
                              int64_t ulnow);

  // A stop request of the owner that no call clears: while it is set, a download that begins
  // ends at once with 42 (no request is sent) and a running HEAD or transfer is aborted.
  void StopWhen(const std::atomic<bool>* request) { stop_request_ = request; }

  double file_length_ = -1.0;
  int64_t resume_byte_ = -1;
  std::atomic<bool> stop_{false};  // set from any thread to abort the running HEAD or transfer

 private:
  bool Stopping() const { return stop_ || (stop_request_ != nullptr && *stop_request_); }

  const std::atomic<bool>* stop_request_ = nullptr;
  struct Session;  // the kept easy handle and the write buffer of the partial file
  std::unique_ptr<Session> session_;
};
