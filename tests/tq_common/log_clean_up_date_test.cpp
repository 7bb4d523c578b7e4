// The clean-up of old day files counts the days to today for any year the clock gives: in the
// year 10000 and later every day file is old, and the day file of that date is kept.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& path) {
  return tq_common::other_helper::ansi_to_wide(path.string().c_str());
}

struct TodayCase {
  const char* name;
  int year;
  int month;
  int day;
  bool old_files_deleted;
};

void PrintTo(const TodayCase& c, std::ostream* out) { *out << c.name; }

class LogCleanUpDateTest : public ::testing::TestWithParam<TodayCase> {};

TEST_P(LogCleanUpDateTest, DayFilesBeforeTodayAreOld) {
  const TodayCase& c = GetParam();
  test_support::TempDir dir;
  dir.Write("karvolauncher_log20261217.txt", "x");
  dir.Write("karvolauncher_log99991229.txt", "x");
  tq_common::other_helper::delete_old_logs_in(wide(dir.path()), nullptr, c.year, c.month, c.day);
  EXPECT_EQ(fs::exists(dir / "karvolauncher_log20261217.txt"), !c.old_files_deleted);
  EXPECT_EQ(fs::exists(dir / "karvolauncher_log99991229.txt"), !c.old_files_deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Todays, LogCleanUpDateTest,
    ::testing::Values(TodayCase{"year_10000", 10000, 1, 1, true},
                      TodayCase{"year_12345", 12345, 6, 7, true},
                      TodayCase{"leap_day_10400", 10400, 2, 29, true},
                      TodayCase{"no_date_10001_02_29", 10001, 2, 29, false},  // nothing is done
                      TodayCase{"no_date_13th_month", 2026, 13, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
