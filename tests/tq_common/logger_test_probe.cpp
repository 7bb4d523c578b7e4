// Switches file logging on as the launcher does and writes one more record.
// Usage: logger_test_probe PLAIN_ALLOWED FORCE_CIPHER (each "0" or "1").
#include <cstdio>
#include <cstring>

#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLAIN_ALLOWED FORCE_CIPHER\n", argv[0]);
    return 2;
  }
  tq_common::other_helper::init_text_locale();
  const bool plain_allowed = std::strcmp(argv[1], "1") == 0;
  const bool force_cipher = std::strcmp(argv[2], "1") == 0;
  tq_common::other_helper::enable_file_log(plain_allowed, nullptr, force_cipher);
  g_logger->Log(LOG_LEVEL_ERROR, "D:\\work\\probe.cpp", "Probe::Main", 42, "after %s", "start");
  return 0;
}
