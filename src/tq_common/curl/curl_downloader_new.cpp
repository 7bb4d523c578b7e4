#include "tq_common/curl/curl_downloader_new.h"

#include <curl/curl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cwchar>
#include <memory>
#include <type_traits>

#include "platform/code_page.h"
#include "platform/curl_policy.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

static_assert(std::is_same<curl_off_t, int64_t>::value,
              "the transfer callback's signature relies on curl_off_t being int64_t");

namespace {

const wchar_t kSourceFile[] = L"" __FILE__;
const wchar_t kDownloadFile[] = L"CurlDownloader::DownloadFile";
const wchar_t kGetLength[] = L"CurlDownloader::GetDownloadFileLength";

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The ANSI form of a wide path, as the file system takes it.
std::string narrow_path(const std::wstring& path) {
  return platform::wide_to_multi_byte(platform::CP_ACP, path.c_str(), path.size());
}

size_t write_to_file(char* data, size_t size, size_t count, void* file) {
  size_t written = fwrite(data, size, count, static_cast<FILE*>(file));
  return written == count ? size * count : written;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// "error:%d:%s" with the code and libcurl's text for it.
void log_transfer_error(const wchar_t* method, int line, CURLcode code) {
  char text[100];
  snprintf(text, sizeof text, "error:%d:%s", static_cast<int>(code), curl_easy_strerror(code));
  g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, method, line, L"%ls",
                 tq_common::other_helper::ansi_to_wide(text).c_str());
}

// Closes the partial file; false when buffered bytes could not be written out.
bool close_file(File& file) {
  return !file || fclose(file.release()) == 0;
}

}  // namespace

CurlDownloader::CurlDownloader() = default;

CurlDownloader::~CurlDownloader() { stop_ = true; }

int CurlDownloader::DownloadFile(const char* url, const wchar_t* local_path, void* user_data,
                                 ProgressCallback callback) {
  const std::string local = narrow_path(local_path);
  const std::string partial = narrow_path(std::wstring(local_path) + L".part");
  int result = -999;
  stop_ = false;
  resume_byte_ = 0;

  file_length_ = GetDownloadFileLength(url);
  if (file_length_ < 0) {
    g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kDownloadFile, __LINE__,
                   L"getDownloadFileLength error");
    return result;
  }
  platform::curl_global_once();
  platform::CurlEasy handle(curl_easy_init());
  if (!handle) {
    g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kDownloadFile, __LINE__, L"curl_easy_init error");
    return result;
  }
  File file(fopen(partial.c_str(), "ab+e"));
  if (!file) return result;

  ProgressData progress{user_data, this, handle.get(), callback};
  int options = platform::apply_curl_policy(handle.get()) ? CURLE_OK : CURLE_UNKNOWN_OPTION;
  options |= curl_easy_setopt(handle.get(), CURLOPT_URL, url);
  options |= curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_to_file);
  options |= curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, file.get());
  options |= curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, XferInfoCallback);
  options |= curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &progress);
  options |= curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 10L);

  struct stat info;
  resume_byte_ = fstat(fileno(file.get()), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  if (resume_byte_ > 0) {
    g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kDownloadFile, __LINE__, L"resume_byte_ = %lld",
                   static_cast<long long>(resume_byte_));
    options |= curl_easy_setopt(handle.get(), CURLOPT_RESUME_FROM_LARGE,
                                static_cast<curl_off_t>(resume_byte_));
  }
  if (options != CURLE_OK) return result;

  CURLcode code = curl_easy_perform(handle.get());
  result = code;
  if (code != CURLE_OK) {
    log_transfer_error(kDownloadFile, __LINE__, code);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
      g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kDownloadFile, __LINE__, L"HTTP error code:%d",
                     static_cast<int>(status));
    }
  }
  handle.reset();
  if (!close_file(file) && result == 0) result = -999;
  // rename replaces the local file in one step; a failure leaves it as it was.
  if (result == 0 && rename(partial.c_str(), local.c_str()) != 0) result = -999;
  return result;
}

double CurlDownloader::GetDownloadFileLength(std::string url) {
  double length = -1.0;
  platform::CurlEasy handle = platform::curl_easy_with_policy();
  if (!handle) {
    g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kGetLength, __LINE__, L"curl_easy_init error");
    return length;
  }
  int options = curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  options |= curl_easy_setopt(handle.get(), CURLOPT_HEADER, 1L);
  options |= curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, discard);
  if (options != CURLE_OK) {
    g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kGetLength, __LINE__, L"curl_easy_setopt error");
    return length;
  }
  CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) {
    log_transfer_error(kGetLength, __LINE__, code);
    return length;
  }
  curl_off_t reported = -1;
  if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reported) != CURLE_OK) {
    g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, kGetLength, __LINE__, L"curl_easy_getinfo error");
    return length;
  }
  length = static_cast<double>(reported);
  return length;
}

int CurlDownloader::XferInfoCallback(void* progress_data, int64_t dltotal, int64_t dlnow, int64_t,
                                     int64_t) {
  ProgressData* progress = static_cast<ProgressData*>(progress_data);
  CurlDownloader* downloader = progress->downloader;
  if (downloader->stop_) return 1;
  curl_off_t speed = 0;
  if (curl_easy_getinfo(progress->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) speed = 0;
  if (progress->callback != nullptr && dltotal > 0) {
    progress->callback(progress->user_data, dltotal + downloader->resume_byte_,
                       dlnow + downloader->resume_byte_, speed);
  }
  return 0;
}
