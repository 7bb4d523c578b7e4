#include "tq_common/other/logger.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <system_error>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/thread/lock_guard.hpp>

#include "build_config.h"
#include "platform/code_page.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/log_dictionary.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"

Logger* g_logger = nullptr;

namespace {

using tq_common::other_helper::rc4_hex_encrypt;

// Write passes its arguments in this order and its plain branch spells out the same layout in
// pieces, so a change here must be made there and in the wide twin too. Thread 1234 at 42 ms gives
// ".042][tid   1234]".
constexpr char kHeaderFormat[] =
    "[%s][%s][%04d/%02d/%02d %02d:%02d:%02d.%03ld][tid%7ld][%s][%s][%d]";
// A wide format needs %ls for wide arguments, since %s there expects a multibyte string.
constexpr wchar_t kHeaderFormatW[] =
    L"[%ls][%ls][%04d/%02d/%02d %02d:%02d:%02d.%03ld][tid%7ld][%ls][%ls][%d]";

constexpr int kLogKeyLength = 38;
// sizeof counts the terminating NUL, hence the + 1; the cipher is keyed with the characters alone.
static_assert(sizeof(build_config::kLOG_KEY) == kLogKeyLength + 1, "the log key has 38 characters");

long thread_id() { return static_cast<long>(::gettid()); }

// The text after the last "\" or "/"; the whole text when it has neither.
const char* cut_source_path(const char* path) {
  if (path == nullptr) return "";
  // For "a/b\c.cpp" name moves to "b\c.cpp" and then to "c.cpp"; a path ending in a separator
  // yields an empty text. The result points into path, so it lives only as long as path does.
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

const wchar_t* cut_source_path(const wchar_t* path) {
  if (path == nullptr) return L"";
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  return name;
}

// Wide text in the ANSI code page, never cut short for characters longer than two bytes.
std::string to_ansi(const std::wstring& text) {
  return platform::wide_to_multi_byte(platform::CP_ACP, text.data(), text.size());
}

// RC4 under the log key, as upper-case hex.
std::string scramble(const std::string& text) {
  return rc4_hex_encrypt(text.data(), static_cast<int>(text.size()), build_config::kLOG_KEY,
                         kLogKeyLength);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, for any year (the
// calendar library refuses years after 9999).
long long day_number(int year, int month, int day) {
  const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long year_of_era = y - era * 400;
  const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool is_leap_year(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool is_date(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

}  // namespace

Logger::Logger(const wchar_t* name, const wchar_t* path_prefix)
    : name(name != nullptr ? name : L""), path_prefix(path_prefix != nullptr ? path_prefix : L"") {}

// Takes no lock, so no other thread may still be logging.
Logger::~Logger() {
  if (file != nullptr) std::fclose(file);
}

LogTime Logger::LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0; the division turns nanoseconds into 0 to 999
  // milliseconds.
  return LogTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, now.tv_nsec / 1000000L};
}

void Logger::SetClock(Clock new_clock) {
  // Null is replaced here, so the writers can call the stored pointer without a check.
  clock = new_clock != nullptr ? new_clock : &Logger::LocalNow;
}

void Logger::Log(int level, const char* source_path, const char* method, int line,
                 const char* format, ...) {
  // Tested before va_start so that a dropped record costs little; Write tests again because it can
  // be called directly.
  if (level < threshold.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  Write(level, cut_source_path(source_path), method, line, format, args);
  va_end(args);
}

void Logger::LogW(int level, const wchar_t* source_path, const wchar_t* method, int line,
                  const wchar_t* format, ...) {
  if (level < threshold.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  WriteW(level, cut_source_path(source_path), method, line, format, args);
  va_end(args);
}

void Logger::Write(int level, const char* source_file, const char* method, int line,
                   const char* format, va_list args) {
  if (level < threshold.load(std::memory_order_relaxed)) return;
  // Taken before the lock, so a thread that has to wait keeps its own time. Neighbouring records
  // can be slightly out of order, and around midnight one may reopen the previous day's file,
  // which append mode permits.
  const LogTime now = clock.load()();
  const long tid = thread_id();
  if (source_file == nullptr) source_file = "";
  if (method == nullptr) method = "";
  if (format == nullptr) format = "";

  // Held from the file choice to the flush: a plain record is built from several writes that must
  // not mix with another thread's, and OpenDayFile may close the handle.
  boost::lock_guard<boost::mutex> lock(mutex);
  try {
    OpenDayFile(now);
    if (file == nullptr) return;
    const std::string name_text = to_ansi(name);
    const std::string level_text = to_ansi(LevelName(level));
    // Plain text needs both the threshold "all" and the cipher flag unset; any other threshold,
    // such as "debug", gives enciphered records even without EnableCipher.
    if (threshold == LOG_LEVEL_ALL && !cipher) {
      std::fprintf(file, "[%s][%s]", name_text.c_str(), level_text.c_str());
      std::fprintf(file, "[%04d/%02d/%02d ", now.year, now.month, now.day);
      std::fprintf(file, "%02d:%02d:%02d.%03ld]", now.hour, now.minute, now.second,
                   now.millisecond);
      std::fprintf(file, "[tid%7ld][%s][%s][%d] ", tid, source_file, method, line);
      std::vfprintf(file, format, args);
    } else {
      const std::string header = tq_common::other_helper::string_format(
          kHeaderFormat, name_text.c_str(), level_text.c_str(), now.year, now.month, now.day,
          now.hour, now.minute, now.second, now.millisecond, tid, source_file, method, line);
      const std::string message = tq_common::other_helper::string_vformat(format, args);
      // Header and message are enciphered separately. Hex digits contain no "-", so the dash marks
      // where one ends and the other begins.
      std::fprintf(file, "%s-%s", scramble(header).c_str(), scramble(message).c_str());
    }
    EndRecord();
  } catch (...) {
    // The record is lost; the logger stays usable.
  }
}

void Logger::WriteW(int level, const wchar_t* source_file, const wchar_t* method, int line,
                    const wchar_t* format, va_list args) {
  if (level < threshold.load(std::memory_order_relaxed)) return;
  const LogTime now = clock.load()();
  const long tid = thread_id();
  if (source_file == nullptr) source_file = L"";
  if (method == nullptr) method = L"";
  if (format == nullptr) format = L"";

  boost::lock_guard<boost::mutex> lock(mutex);
  try {
    OpenDayFile(now);
    if (file == nullptr) return;
    const std::wstring header = tq_common::other_helper::wstring_format(
        kHeaderFormatW, name.c_str(), LevelName(level), now.year, now.month, now.day, now.hour,
        now.minute, now.second, now.millisecond, tid, source_file, method, line);
    const std::wstring message = tq_common::other_helper::wstring_vformat(format, args);
    // The file stays a byte file: wide text is written in the ANSI code page.
    if (threshold == LOG_LEVEL_ALL && !cipher) {
      const std::string text = to_ansi(header) + " " + to_ansi(message);
      // Written by byte count, so a percent sign in the finished text is not taken as a format
      // again.
      std::fwrite(text.data(), 1, text.size(), file);
    } else {
      std::fprintf(file, "%s-%s", scramble(to_ansi(header)).c_str(),
                   scramble(to_ansi(message)).c_str());
    }
    EndRecord();
  } catch (...) {
    // The record is lost; the logger stays usable.
  }
}

// Opens the file of the record's date when the date has changed or no file is open (a failed
// open is tried again at the next record). Called with the mutex held.
void Logger::OpenDayFile(const LogTime& now) {
  if (path_prefix.empty()) return;
  // 10 May 2024 becomes 20240510, so one integer comparison detects a new day.
  const int date = now.year * 10000 + now.month * 100 + now.day;
  if (date == file_date && file != nullptr) return;
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  file_date = date;
  const std::wstring path = path_prefix + tq_common::other_helper::wstring_format(
                                              L"%04d%02d%02d.txt", now.year, now.month, now.day);
  // "a" keeps the day's earlier records after a restart, and "e" closes the descriptor on exec.
  file = std::fopen(to_ansi(path).c_str(), "ae");
}

void Logger::EndRecord() {
  std::fputc('\n', file);
  // Flushing each record hands it to the system at once, so a later crash of the process does not
  // lose it.
  std::fflush(file);
}

// Matches exact values only: a level of 25000 passes a "debug" threshold but is labelled NO_LEVEL.
const wchar_t* Logger::LevelName(int level) {
  switch (level) {
    case LOG_LEVEL_INFO:
      return L" INFO";
    case LOG_LEVEL_DEBUG:
      return L"DEBUG";
    case LOG_LEVEL_WARN:
      return L" WARN";
    case LOG_LEVEL_ERROR:
      return L"ERROR";
    case LOG_LEVEL_FATAL:
      return L"FATAL";
    case LOG_LEVEL_OFF:
      return L" OFF ";
    case LOG_LEVEL_ALL:
      return L"ALL";
    default:
      return L"NO_LEVEL";
  }
}

// Words match exactly, in lower case. An unknown word leaves the threshold as it is and starts no
// clean-up.
void Logger::SetLevel(const std::wstring& text) {
  static const struct {
    const wchar_t* word;
    int level;
  } kWords[] = {
      {L"off", LOG_LEVEL_OFF},   {L"fatal", LOG_LEVEL_FATAL}, {L"error", LOG_LEVEL_ERROR},
      {L"warn", LOG_LEVEL_WARN}, {L"debug", LOG_LEVEL_DEBUG}, {L"info", LOG_LEVEL_INFO},
      {L"all", LOG_LEVEL_ALL},
  };
  for (const auto& entry : kWords) {
    if (text == entry.word) {
      SetLevelValue(entry.level);
      return;
    }
  }
}

void Logger::SetLevelValue(int level) {
  // Writers that pass the threshold test wait here until the clean-up has finished.
  boost::lock_guard<boost::mutex> lock(mutex);
  threshold = level;
  // Nothing below may log: the mutex is not recursive.
  tq_common::other_helper::delete_old_logs(nullptr, nullptr);
}

// One-way: no method clears the flag again.
void Logger::EnableCipher() { cipher = true; }

namespace tq_common {
namespace other_helper {

void enable_file_log(bool plain_allowed, HMODULE module, bool force_cipher) {
  const std::wstring name = get_path_name_no_ext(platform::module_file_name(module));
  const std::wstring module_dir = get_module_dir(module);
  const std::wstring folder = module_dir + L"/wr_log";
  std::error_code ignored;
  if (!module_dir.empty() && !std::filesystem::exists(to_ansi(folder), ignored)) {
    std::filesystem::create_directory(to_ansi(folder), ignored);
  }

  LogDictionary::Instance()->Init();

  // Without a module folder no day file is ever opened.
  const std::wstring prefix = module_dir.empty() ? std::wstring() : folder + L"/" + name + L"_log";
  g_logger = new Logger(name.c_str(), prefix.c_str());
  g_logger->SetLevel(L"all");
  if (force_cipher || !plain_allowed) g_logger->EnableCipher();

  const std::string start = ansi_to_utf8(to_ansi(L"开始"));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  g_logger->Log(LOG_LEVEL_INFO, __FILE__, "tq_common::other_helper::enable_file_log", 809,
                start.c_str());
#pragma GCC diagnostic pop
}

void delete_old_logs(HMODULE module, const wchar_t* prefix) {
  // The debugger output of the folder has no twin here.
  const std::wstring module_dir = get_module_dir(module);
  if (module_dir.empty()) return;
  const LogTime today = Logger::LocalNow();
  delete_old_logs_in(module_dir + L"/wr_log/", prefix, today.year, today.month, today.day);
}

void delete_old_logs_in(const std::wstring& folder, const wchar_t* prefix, int today_year,
                        int today_month, int today_day) {
  if (!is_date(today_year, today_month, today_day)) return;
  const long long today = day_number(today_year, today_month, today_day);
  try {
    std::vector<std::wstring> files;
    get_dir_files(folder.c_str(), files, false, L".txt", true);
    const wchar_t* mark = prefix != nullptr ? prefix : L"log";
    for (const std::wstring& path : files) {
      try {
        const std::wstring file_name = get_path_name(path);
        if (file_name.empty()) continue;
        const std::wstring date_text = get_string_between(file_name, mark, L".");
        if (date_text.empty()) continue;
        const boost::gregorian::date day =
            boost::gregorian::from_undelimited_string(to_ansi(date_text));
        const long long age =
            today - day_number(day.year(), day.month().as_number(), day.day().as_number());
        if (age >= 3 || age < 0) ::unlink(to_ansi(path).c_str());  // a failure is ignored
      } catch (...) {
        // Not a date of that form: the file is left alone.
      }
    }
  } catch (...) {
  }
}

// Hands out the address of the pointer, so a caller can fetch it before the logger exists and sees
// later changes.
Logger** get_logger_holder() { return &g_logger; }

}  // namespace other_helper
}  // namespace tq_common
