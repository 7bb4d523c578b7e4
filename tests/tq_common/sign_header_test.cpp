/*
 * Verifies the request header text that ServerConfig::BuildSignHeader produces and the signature
 * from MakeSign. The header is split at CRLF, its leading lines are compared with the values for
 * the edition, and the time stamp must lie between two clock readings taken around the call. The
 * signature is then recomputed with OpenSSL's MD5 from the stamp found in the header. A second
 * test feeds MakeSign fixed stamps, so its input format is checked without the clock.
 */
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "build_config.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/server_config.h"

namespace {

using tq_common::constants::default_app_id;
using tq_common::constants::default_busi_type;
using tq_common::constants::edition2_app_id;
using tq_common::constants::edition2_busi_type;
using tq_common::constants::netbar_app_id;
using tq_common::constants::netbar_busi_type;

int64_t now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Widens the seconds before multiplying, so the product is computed in 64 bits. Nanoseconds are
  // cut, not rounded: 1 s and 999999999 ns give 1999.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string md5_lower_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  // Two hex digits and the NUL from snprintf.
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    // The padding keeps leading zeros, so byte 10 becomes "0a" and the digest stays at 32
    // characters.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The text after the last CRLF is kept even when empty, so "a\r\n" gives two pieces. A stray line
// break at the end of a header would therefore upset the line count.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

struct HeaderCase {
  const char* edition;
  const char* net_bar_code;
  std::vector<std::string> fixed_lines;  // every line before timeStamp
};

// Edition "1" alone gets a pingCode line, placed first and kept even when the code is empty.
// Editions "1" and "2" have their own ids; other strings, "01" included, use the defaults.
TEST(SignHeader, LayoutByEdition) {
  const std::string common = "reqChannel:3";
  const HeaderCase cases[] = {
      {"0", "", {common, "appId:" + default_app_id, "busiType:" + default_busi_type}},
      {"1", "NB-0042", {"pingCode:NB-0042", common, "appId:" + netbar_app_id,
                        "busiType:" + netbar_busi_type}},
      {"1", "", {"pingCode:", common, "appId:" + netbar_app_id, "busiType:" + netbar_busi_type}},
      {"2", "NB", {common, "appId:" + edition2_app_id, "busiType:" + edition2_busi_type}},
      {"3", "NB", {common, "appId:" + default_app_id, "busiType:" + default_busi_type}},
      {"01", "NB", {common, "appId:" + default_app_id, "busiType:" + default_busi_type}},
      {"", "NB", {common, "appId:" + default_app_id, "busiType:" + default_busi_type}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::string("edition \"") + c.edition + "\", netBarCode \"" + c.net_bar_code +
                 "\"");
    ServerConfig config;
    config.netBarCode = c.net_bar_code;
    config.edition = "1";  // the loaded edition plays no part

    // The two readings bracket the call, so the stamp can be checked without a fixed clock or a
    // tolerance.
    const int64_t before = now_ms();
    const std::string header = config.BuildSignHeader(c.edition);
    const int64_t after = now_ms();

    std::vector<std::string> lines = split_lines(header);
    // The two extra lines are timeStamp and sign.
    ASSERT_EQ(lines.size(), c.fixed_lines.size() + 2) << header;
    for (size_t i = 0; i < c.fixed_lines.size(); ++i) EXPECT_EQ(lines[i], c.fixed_lines[i]);

    const std::string& stamp_line = lines[lines.size() - 2];
    ASSERT_EQ(stamp_line.rfind("timeStamp:", 0), 0u) << stamp_line;
    const std::string stamp = stamp_line.substr(10);
    // An empty stamp would slip through the digit check below and make stoll throw.
    ASSERT_FALSE(stamp.empty());
    ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    const int64_t value = std::stoll(stamp);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);

    const std::string& sign_line = lines.back();
    ASSERT_EQ(sign_line.rfind("sign:", 0), 0u) << sign_line;
    const std::string sign = sign_line.substr(5);
    EXPECT_EQ(sign.size(), 32u);
    EXPECT_EQ(sign.find_first_not_of("0123456789abcdef"), std::string::npos) << sign;
    // Uses the stamp exactly as printed in the header, so the header and its signature must come
    // from the same clock reading.
    EXPECT_EQ(sign, md5_lower_hex("3" + std::string(build_config::kSIGN_KEY) + stamp));
  }
}

// The digest covers channel, key and decimal stamp, joined in that order with no separators. A
// negative stamp keeps its minus sign, and the channel may be any text, not just a number.
TEST(SignHeader, MakeSignDigestsChannelKeyAndStamp) {
  const std::string key = build_config::kSIGN_KEY;
  EXPECT_EQ(ServerConfig::MakeSign(1700000000123LL, "3"), md5_lower_hex("3" + key + "1700000000123"));
  EXPECT_EQ(ServerConfig::MakeSign(-42, "3"), md5_lower_hex("3" + key + "-42"));
  EXPECT_EQ(ServerConfig::MakeSign(0, "channel"), md5_lower_hex("channel" + key + "0"));
}

}  // namespace
