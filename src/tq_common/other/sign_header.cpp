// The signed request header block of ServerConfig.
#include <time.h>

#include <boost/lexical_cast.hpp>

#include "build_config.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace {

// Milliseconds since the Unix epoch by the UTC wall clock, fraction dropped.
int64_t unix_time_ms() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Widened before multiplying, so the product is computed in 64 bits whatever the size of time_t.
  // 1700000000 s and 123456789 ns give 1700000000123.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::string ServerConfig::BuildSignHeader(const std::string& edition_text) const {
  // The clock is read once, so the timeStamp in the header is the very number that went into the
  // sign.
  const int64_t timeStamp = unix_time_ms();
  // "%lld" needs a long long, while int64_t is plain long on some platforms.
  const long long stamp = static_cast<long long>(timeStamp);
  const std::string sign = MakeSign(timeStamp, "3");

  if (edition_text == "1") {
    // Lines are parted by CRLF with none after the last, so whoever appends another header has to
    // add the break. pingCode carries the netBarCode loaded from pin.dat, and is empty if that
    // was.
    return tq_common::other_helper::string_format(
        "pingCode:%s\r\nreqChannel:%d\r\nappId:%s\r\nbusiType:%s\r\ntimeStamp:%lld\r\nsign:%s",
        netBarCode.c_str(), 3, tq_common::constants::netbar_app_id.c_str(),
        tq_common::constants::netbar_busi_type.c_str(), stamp, sign.c_str());
  }
  const bool second = edition_text == "2";
  const std::string& app_id =
      second ? tq_common::constants::edition2_app_id : tq_common::constants::default_app_id;
  const std::string& busi_type =
      second ? tq_common::constants::edition2_busi_type : tq_common::constants::default_busi_type;
  return tq_common::other_helper::string_format(
      "reqChannel:%d\r\nappId:%s\r\nbusiType:%s\r\ntimeStamp:%lld\r\nsign:%s", 3, app_id.c_str(),
      busi_type.c_str(), stamp, sign.c_str());
}

std::string ServerConfig::MakeSign(int64_t timeStamp, std::string reqChannel) {
  // The parts are joined without separators and in this order; channel "3" and time 1700000000123
  // give "3", the key, then "1700000000123". Changing the order or the number format changes the
  // sign.
  const std::string message =
      reqChannel + build_config::kSIGN_KEY + boost::lexical_cast<std::string>(timeStamp);
  const std::string digest = tq_common::other_helper::get_string_md5(message.c_str());
  return tq_common::other_helper::string_to_lower(digest.c_str());
}
