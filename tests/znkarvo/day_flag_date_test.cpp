// The main client's day flag is made from the local date of the moment, for any year the clock
// gives (also 10000 and later, beyond the calendar library's range).
#include <time.h>

#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "build_config.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/znkarvo_core.h"

namespace {

// Noon of a local date.
time_t local_noon(int year, int month, int day) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return mktime(&local);
}

struct DayCase {
  int year;
  int month;
  int day;
};

void PrintTo(const DayCase& c, std::ostream* out) {
  *out << c.year << "-" << c.month << "-" << c.day;
}

class DayFlagDateTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayFlagDateTest, FlagOfTheLocalDateOfTheMoment) {
  const DayCase c = GetParam();
  const znkarvo::LocalDay day = znkarvo::local_day(local_noon(c.year, c.month, c.day));
  EXPECT_EQ(day.year, c.year);
  EXPECT_EQ(day.month, c.month);
  EXPECT_EQ(day.day, c.day);

  Json::Value payload;
  ASSERT_TRUE(Json::Reader().parse(znkarvo::main_exe_launch_json(day.year, day.month, day.day),
                                   payload));
  const std::string text = tq_common::other_helper::string_format(
      "%s_%d_%d_%d", build_config::kFLAG_MARKER, c.year, c.month, c.day);
  EXPECT_EQ(payload["flag"].asString(), tq_common::other_helper::get_string_md5(text.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Dates, DayFlagDateTest,
                         ::testing::Values(DayCase{2024, 3, 9}, DayCase{9999, 12, 31},
                                           DayCase{10000, 1, 1}, DayCase{12345, 6, 7}),
                         [](const auto& info) {
                           return std::to_string(info.param.year) + "_" +
                                  std::to_string(info.param.month) + "_" +
                                  std::to_string(info.param.day);
                         });

}  // namespace
