#include <cstring>

#include <gtest/gtest.h>

#include "build_config.h"

// The generated configuration holds the shapes the logic relies on.
TEST(BuildConfig, KeysHaveTheirLengths) {
  EXPECT_EQ(std::strlen(build_config::kLOG_KEY), 38u);
  EXPECT_EQ(std::strlen(build_config::kPAYLOAD_KEY), 6u);
  EXPECT_EQ(std::strlen(build_config::kSIGN_KEY), 32u);
  EXPECT_EQ(std::strlen(build_config::kUSER_INFO_KEY), 32u);
  EXPECT_STREQ(build_config::kDEFAULT_PRODUCTION_BASE, build_config::kPRODUCTION_HOST_3);
}
