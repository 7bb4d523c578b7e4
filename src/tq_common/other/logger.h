// The process-wide file logger: daily files in wr_log beside the executable, plain or enciphered.
#pragma once

#include <atomic>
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

// Local date and time of a record.
struct LogTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  long millisecond;
};

class Logger {
 public:
  using Clock = LogTime (*)();

  Logger(const wchar_t* name, const wchar_t* path_prefix);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger();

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

  // The local time of the next records (tests set a fixed one); null restores the real clock.
  void SetClock(Clock clock);
  static LogTime LocalNow();

 private:
  void OpenDayFile(const LogTime& now);
  void EndRecord();

  boost::mutex mutex;
  std::atomic<bool> cipher{false};
  std::atomic<int> threshold{LOG_LEVEL_DEBUG};
  FILE* file = nullptr;
  int file_date = 0;  // yyyymmdd of the open day file; 0 before the first record
  std::wstring name;
  std::wstring path_prefix;
  std::atomic<Clock> clock{&Logger::LocalNow};
};

extern Logger* g_logger;

namespace tq_common {
namespace other_helper {

void enable_file_log(bool plain_allowed, HMODULE module, bool force_cipher);
void delete_old_logs(HMODULE module, const wchar_t* prefix);
// The clean-up of delete_old_logs on the given folder, with the given local date as today.
void delete_old_logs_in(const std::wstring& folder, const wchar_t* prefix, int today_year,
                        int today_month, int today_day);
Logger** get_logger_holder();

}  // namespace other_helper
}  // namespace tq_common
