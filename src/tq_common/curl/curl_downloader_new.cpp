#include "tq_common/curl/curl_downloader_new.h"

#include <curl/curl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cwchar>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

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

// libcurl's receive buffer (its default is 16 KiB) and the stdio buffer of the partial file.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr size_t kWriteBufferBytes = 1024 * 1024;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The ANSI form of a wide path, as the file system takes it.
std::string narrow_path(const std::wstring& path) {
  return platform::wide_to_multi_byte(platform::CP_ACP, path.c_str(), path.size());
}

// What one GET has learnt about its answer and written of it.
struct Transfer {
  FILE* file;
  CURL* handle;
  int64_t resume;             // bytes already in the partial file, asked to be continued
  int64_t expected;           // the length the HEAD reported
  int64_t written = 0;        // bytes of this answer written to the partial file
  int64_t range_start = -1;   // first byte of the answer's Content-Range; -1 without a usable one
  bool checked = false;       // the answer was judged before its first byte was written
  bool not_continued = false; // refused: the answer does not continue the partial file
  bool too_long = false;      // refused: more bytes than the HEAD reported
};

long response_code(CURL* handle) {
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  return status;
}

// A partial file is continued only by a 206 whose Content-Range starts right after it.
bool continues_partial(const Transfer& transfer) {
  if (transfer.resume <= 0) return true;
  return response_code(transfer.handle) == 206 && transfer.range_start == transfer.resume;
}

// The first byte of "bytes FIRST-LAST/TOTAL", or -1.
int64_t range_first_byte(const char* value, size_t length) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < length && (value[i] == ' ' || value[i] == '\t')) ++i;
  };
  skip_blanks();
  if (length - i < 5 || strncasecmp(value + i, "bytes", 5) != 0) return -1;
  i += 5;
  skip_blanks();
  int64_t first = 0;
  size_t digits = 0;
  for (; i < length && isdigit(static_cast<unsigned char>(value[i])) && digits < 18; ++i, ++digits) {
    first = first * 10 + (value[i] - '0');
  }
  return digits > 0 && i < length && value[i] == '-' ? first : -1;
}

// Header callback of the GET: notes the Content-Range of the latest answer.
size_t note_header(char* data, size_t size, size_t count, void* transfer_data) {
  Transfer* transfer = static_cast<Transfer*>(transfer_data);
  const size_t bytes = size * count;
  static const char kStatus[] = "HTTP/";
  static const char kRange[] = "content-range:";
  if (bytes >= sizeof kStatus - 1 && strncmp(data, kStatus, sizeof kStatus - 1) == 0) {
    transfer->range_start = -1;  // a new answer begins
  } else if (bytes >= sizeof kRange - 1 && strncasecmp(data, kRange, sizeof kRange - 1) == 0) {
    transfer->range_start = range_first_byte(data + sizeof kRange - 1, bytes - (sizeof kRange - 1));
  }
  return bytes;
}

// The file writer: fwrite of the block, after the answer was found to fit the partial file.
size_t write_to_file(char* data, size_t size, size_t count, void* transfer_data) {
  Transfer* transfer = static_cast<Transfer*>(transfer_data);
  if (!transfer->checked) {
    transfer->checked = true;
    transfer->not_continued = !continues_partial(*transfer);
  }
  if (transfer->not_continued) return 0;
  const int64_t bytes = static_cast<int64_t>(size * count);
  if (bytes > transfer->expected - transfer->resume - transfer->written) {
    transfer->too_long = true;
    return 0;
  }
  size_t written = fwrite(data, size, count, transfer->file);
  transfer->written += static_cast<int64_t>(written * size);
  return written == count ? size * count : written;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Every record of the downloader is an ERROR record; nothing is written before the logger exists.
void log_error(const wchar_t* method, int line, const wchar_t* format, ...) {
  if (g_logger == nullptr) return;
  wchar_t text[200];
  va_list args;
  va_start(args, format);
  vswprintf(text, sizeof text / sizeof text[0], format, args);
  va_end(args);
  g_logger->LogW(LOG_LEVEL_ERROR, kSourceFile, method, line, L"%ls", text);
}

// "error:%d:%s" with the code and libcurl's text for it.
void log_transfer_error(const wchar_t* method, int line, CURLcode code) {
  char text[100];
  snprintf(text, sizeof text, "error:%d:%s", static_cast<int>(code), curl_easy_strerror(code));
  log_error(method, line, L"%ls", tq_common::other_helper::ansi_to_wide(text).c_str());
}

// Closes the partial file; false when buffered bytes could not be written out.
bool close_file(File& file) {
  return !file || fclose(file.release()) == 0;
}

int64_t file_size(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

}  // namespace

// One easy handle for every request of the object: libcurl keeps its connections, TLS sessions
// and name look-ups across requests, and curl_easy_reset before each request leaves them alone.
struct CurlDownloader::Session {
  std::mutex busy;  // one request at a time on the handle
  platform::CurlEasy handle;
  std::vector<char> write_buffer = std::vector<char>(kWriteBufferBytes);

  // The kept handle, made on first use; null when libcurl cannot make one.
  CURL* Handle() {
    if (!handle) {
      platform::curl_global_once();
      handle.reset(curl_easy_init());
    }
    return handle.get();
  }
};

CurlDownloader::CurlDownloader() : session_(std::make_unique<Session>()) {}

CurlDownloader::~CurlDownloader() { stop_ = true; }

namespace {

// The length a HEAD request reports, or -1.0. With a downloader to watch, its stop flag ends the
// request.
double head_length(CURL* handle, const std::string& url, CurlDownloader* watched) {
  if (handle == nullptr) {
    log_error(kGetLength, __LINE__, L"curl_easy_init error");
    return -1.0;
  }
  curl_easy_reset(handle);
  CurlDownloader::ProgressData progress{nullptr, watched, handle, nullptr};
  int options = platform::apply_curl_policy(handle) ? CURLE_OK : CURLE_UNKNOWN_OPTION;
  options |= curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  options |= curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  if (watched != nullptr) {
    options |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    options |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CurlDownloader::XferInfoCallback);
    options |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
  }
  if (options != CURLE_OK) {
    log_error(kGetLength, __LINE__, L"curl_easy_setopt error");
    return -1.0;
  }
  CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    log_transfer_error(kGetLength, __LINE__, code);
    return -1.0;
  }
  curl_off_t reported = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reported) != CURLE_OK) {
    log_error(kGetLength, __LINE__, L"curl_easy_getinfo error");
    return -1.0;
  }
  return static_cast<double>(reported);
}

}  // namespace

int CurlDownloader::DownloadFile(const char* url, const wchar_t* local_path, void* user_data,
                                 ProgressCallback callback) {
  const std::wstring partial = std::wstring(local_path) + L".part";
  return DownloadFileVia(url, local_path, partial.c_str(), user_data, callback);
}

int CurlDownloader::DownloadFileVia(const char* url, const wchar_t* local_path,
                                    const wchar_t* partial_path, void* user_data,
                                    ProgressCallback callback) {
  std::lock_guard<std::mutex> lock(session_->busy);
  const std::string local = narrow_path(local_path);
  const std::string partial = narrow_path(partial_path);
  int result = -999;
  stop_ = false;
  resume_byte_ = 0;
  if (Stopping()) {
    log_transfer_error(kDownloadFile, __LINE__, CURLE_ABORTED_BY_CALLBACK);
    return CURLE_ABORTED_BY_CALLBACK;
  }

  file_length_ = head_length(session_->Handle(), url, this);
  if (file_length_ < 0) {
    log_error(kDownloadFile, __LINE__, L"getDownloadFileLength error");
    return result;
  }
  CURL* handle = session_->Handle();
  File file(fopen(partial.c_str(), "ab+e"));
  if (!file) return result;
  setvbuf(file.get(), session_->write_buffer.data(), _IOFBF, session_->write_buffer.size());

  curl_easy_reset(handle);
  Transfer transfer{file.get(), handle, 0, static_cast<int64_t>(file_length_)};
  ProgressData progress{user_data, this, handle, callback};
  int options = platform::apply_curl_policy(handle) ? CURLE_OK : CURLE_UNKNOWN_OPTION;
  options |= curl_easy_setopt(handle, CURLOPT_URL, url);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_to_file);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  options |= curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, note_header);
  options |= curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  options |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, XferInfoCallback);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
  options |= curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  options |= curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

  struct stat info;
  resume_byte_ = fstat(fileno(file.get()), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  if (resume_byte_ > 0) {
    log_error(kDownloadFile, __LINE__, L"resume_byte_ = %lld",
              static_cast<long long>(resume_byte_));
    options |= curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE,
                                static_cast<curl_off_t>(resume_byte_));
    transfer.resume = resume_byte_;
  }
  if (options != CURLE_OK) return result;

  CURLcode code = curl_easy_perform(handle);
  const long status = response_code(handle);
  // An answer that came but does not continue the partial file fails, whatever libcurl made of it
  // (it may append a whole file after the partial one, or stop with a range error).
  if (!transfer.not_continued && status != 0 && code != CURLE_HTTP_RETURNED_ERROR) {
    transfer.not_continued = !continues_partial(transfer);
  }
  bool discard_partial = false;
  if (transfer.not_continued) {
    log_error(kDownloadFile, __LINE__, L"answer does not continue the partial file: HTTP %ld",
              status);
    discard_partial = true;
  } else if (transfer.too_long) {
    log_error(kDownloadFile, __LINE__, L"answer longer than the reported length %lld",
              static_cast<long long>(transfer.expected));
    discard_partial = true;
  } else {
    result = code;
  }
  if (result != CURLE_OK && result != -999) {
    log_transfer_error(kDownloadFile, __LINE__, code);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      log_error(kDownloadFile, __LINE__, L"HTTP error code:%d", static_cast<int>(status));
      discard_partial = status == 416;  // the partial file reaches past the remote file
    }
  }
  if (!close_file(file) && result == 0) result = -999;
  if (result == 0) {
    const int64_t finished = file_size(partial);
    if (finished != transfer.expected) {
      log_error(kDownloadFile, __LINE__, L"length %lld differs from the reported length %lld",
                static_cast<long long>(finished), static_cast<long long>(transfer.expected));
      result = -999;
      discard_partial = true;
    }
  }
  if (discard_partial) unlink(partial.c_str());
  // rename replaces the local file in one step; a failure leaves it as it was.
  if (result == 0 && rename(partial.c_str(), local.c_str()) != 0) result = -999;
  return result;
}

double CurlDownloader::GetDownloadFileLength(std::string url) {
  std::lock_guard<std::mutex> lock(session_->busy);
  return head_length(session_->Handle(), url, nullptr);
}

int CurlDownloader::XferInfoCallback(void* progress_data, int64_t dltotal, int64_t dlnow, int64_t,
                                     int64_t) {
  ProgressData* progress = static_cast<ProgressData*>(progress_data);
  CurlDownloader* downloader = progress->downloader;
  if (downloader->Stopping()) return 1;
  if (progress->callback == nullptr || dltotal <= 0) return 0;
  curl_off_t speed = 0;
  if (curl_easy_getinfo(progress->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) speed = 0;
  progress->callback(progress->user_data, dltotal + downloader->resume_byte_,
                     dlnow + downloader->resume_byte_, speed);
  return 0;
}
