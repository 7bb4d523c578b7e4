/*
 * Pins the constants of tq_common::constants to the values, lengths and character sets that other
 * code depends on. Values taken from the build are compared with build_config first and then
 * checked for shape; the rest are compared with literals. The GBK message goes through iconv, so
 * that its expected text can be written in UTF-8.
 */
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "tq_common/other/constants.h"

namespace c = tq_common::constants;

namespace {

// An empty string passes, so the callers check the length as well.
bool only_chars(const std::string& s, const std::string& allowed) {
  return s.find_first_not_of(allowed) == std::string::npos;
}

const std::string kIdChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

std::string gbk_to_utf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  // The bracketed texts cannot equal an expected message, so a failed conversion shows its reason
  // in the test output.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  std::string in = gbk;
  // Ample room: a two-byte GBK character takes at most 3 bytes in UTF-8, so 32 bytes need 48 of
  // the 132 given.
  std::string out(4 * gbk.size() + 4, '\0');
  char* in_p = &in[0];
  size_t in_left = in.size();
  char* out_p = &out[0];
  size_t out_left = out.size();
  const size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "<invalid GBK>";
  // iconv lowers out_left as it writes; 132 less the 84 left over keeps the 48 bytes written.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

TEST(Constants, EditionIdentifiersComeFromTheBuild) {
  struct Case {
    const std::string& value;
    const char* configured;
    size_t length;
  } cases[] = {
      {c::default_app_id, build_config::kDEFAULT_APP_ID, 19},
      {c::default_busi_type, build_config::kDEFAULT_BUSI_TYPE, 18},
      {c::netbar_app_id, build_config::kNETBAR_APP_ID, 20},
      {c::netbar_busi_type, build_config::kNETBAR_BUSI_TYPE, 20},
      {c::edition2_app_id, build_config::kEDITION2_APP_ID, 19},
      {c::edition2_busi_type, build_config::kEDITION2_BUSI_TYPE, 18},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.value, k.configured);
    EXPECT_EQ(k.value.size(), k.length) << k.value;
    EXPECT_TRUE(only_chars(k.value, kIdChars)) << k.value;
  }
}

TEST(Constants, KeysComeFromTheBuild) {
  EXPECT_EQ(c::user_info_key, build_config::kUSER_INFO_KEY);
  EXPECT_EQ(c::user_info_key.size(), 32u);
  EXPECT_TRUE(only_chars(c::user_info_key, "0123456789abcdef"));

  EXPECT_EQ(c::payload_key, build_config::kPAYLOAD_KEY);
  EXPECT_EQ(c::payload_key.size(), 6u);
  EXPECT_TRUE(only_chars(c::payload_key, "0123456789"));
  EXPECT_EQ(c::payload_key_copy, c::payload_key);
}

TEST(Constants, NamedObjectGuids) {
  EXPECT_EQ(c::launch_event_guid, L"{0278D089-47D4-458A-B078-5BC1D8A0D671}");
  EXPECT_EQ(c::plox_pipe_guid, "{5872B5AF-B2AC-46C5-84DA-3E84D663DEEA}");
  EXPECT_EQ(c::game_pipe_guid, "{86BD2F99-0917-4E3C-99FA-320421377890}");
  // 36 characters of the GUID and its two braces.
  EXPECT_EQ(c::launch_event_guid.size(), 38u);
}

TEST(Constants, NarrowMessageIsGbk) {
  EXPECT_EQ(c::fatal_error_text_gbk.size(), 32u);  // 16 double-byte characters
  EXPECT_EQ(gbk_to_utf8(c::fatal_error_text_gbk), "客户端发生致命错误，请重启客户端");
}

TEST(Constants, WideTextsHoldTheirCharacters) {
  EXPECT_EQ(c::game_account_abnormal_text.size(), 19u);  // two blanks before E%d
  EXPECT_EQ(c::game_folder_path, L":\\KarvoApps\\Game");
  EXPECT_EQ(c::game_folder_path.size(), 16u);
  EXPECT_EQ(c::report_game_file_complaint, "game_file_compaint");
}
