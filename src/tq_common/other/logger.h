// The process-wide file logger: daily files in wr_log beside the executable, plain or enciphered.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include <boost/thread/mutex.hpp>

#include "platform/module.h"

enum LogLevel : int {
  LOG_LEVEL_INFO = 10000,
  LOG_LEVEL_DEBUG = 20000,
  LOG_LEVEL_WARN = 30000,
  LOG_LEVEL_ERROR = 40000,
  LOG_LEVEL_FATAL = 50000,
  LOG_LEVEL_OFF = 0x7FFFFFFF,
  LOG_LEVEL_ALL = static_cast<int>(0x80000000u),
};

class Logger {
 public:
  Logger(const wchar_t* name, const wchar_t* path_prefix);

  void Log(int level, const char* source_path, const char* method, int line, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  void LogW(int level, const wchar_t* source_path, const wchar_t* method, int line,
            const wchar_t* format, ...);

  void Write(int level, const char* source_file, const char* method, int line, const char* format,
             va_list args);
  void WriteW(int level, const wchar_t* source_file, const wchar_t* method, int line,
              const wchar_t* format, va_list args);

  static const wchar_t* LevelName(int level);
  void SetLevel(const std::wstring& text);
  void SetLevelValue(int level);
  void EnableCipher();

 private:
  boost::mutex mutex;
  bool cipher = false;
  int threshold = LOG_LEVEL_DEBUG;
  FILE* file = nullptr;
  int file_day = 0;
  std::wstring name;
  std::wstring path_prefix;
};

extern Logger* g_logger;

namespace tq_common {
namespace other_helper {

void enable_file_log(bool plain_allowed, HMODULE module, bool force_cipher);
void delete_old_logs(HMODULE module, const wchar_t* prefix);
Logger** get_logger_holder();

}  // namespace other_helper
}  // namespace tq_common
