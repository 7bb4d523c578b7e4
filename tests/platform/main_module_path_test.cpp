// The main module of a process is the file its code starts in, not merely the lowest file mapping.
#include <string>

#include <gtest/gtest.h>

#include "platform/process_info.h"
#include "platform/process_snapshot.h"
#include "support/temp_dir.h"

namespace {

// Field 26 (startcode) is the 24th after "(comm)"; the other fields are as a live process has them.
std::string stat_line(const std::string& start_code) {
  return "4242 (karvogc.exe) S 1 4242 4242 0 -1 4194304 126 0 0 0 0 0 0 0 20 0 1 0 594153 "
         "7385088 409 18446744073709551615 " +
         start_code + " 94197566991785 140725869268656 0 0 0 0 0 0 0 0 0 17 5 0 0 0 0 0 "
                      "94197567007792 94197567009408 94197829386240 140725869275565 "
                      "140725869275585 140725869275585 140725869277163 0\n";
}

const char kMaps[] =
    "7f0000000000-7f0000001000 r--p 00000000 00:1f 17 /tmp/tsan.rodata.4242\n"
    "7f0000001000-7f0000002000 rw-p 00000000 00:00 0 \n"
    "55aa00000000-55aa00002000 r--p 00000000 fe:00 99 /opt/karvo/karvogc.exe (deleted)\n"
    "55aa00002000-55aa00008000 r-xp 00002000 fe:00 99 /opt/karvo/karvogc.exe (deleted)\n"
    "7f1000000000-7f1000020000 r-xp 00000000 fe:00 12 /usr/lib/x86_64-linux-gnu/libc.so.6\n";

struct Case {
  const char* what;
  const char* start_code;  // decimal, as the kernel writes it
  const char* expected;
};

class MainModulePath : public ::testing::TestWithParam<Case> {};

TEST_P(MainModulePath, IsTheFileTheCodeStartsIn) {
  test_support::TempDir root;
  root.Write("4242/maps", kMaps);
  root.Write("4242/stat", stat_line(GetParam().start_code));
  platform::ScopedProcRoot fake(root.path().string());

  std::string path;
  ASSERT_TRUE(platform::read_main_module_path(4242, &path));
  EXPECT_EQ(GetParam().expected, path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainModulePath,
    ::testing::Values(
        // 0x55aa00002010: inside the program's code, above a file mapped lower down.
        Case{"code_above_a_lower_file", "94188632809488", "/opt/karvo/karvogc.exe"},
        // Hidden (another user's process): the first file, as before.
        Case{"code_address_hidden", "0", "/tmp/tsan.rodata.4242"},
        // An address no mapping holds: the first file as well.
        Case{"code_address_unmapped", "4096", "/tmp/tsan.rodata.4242"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

TEST(MainModulePathFailure, NoMapsIsFalse) {
  test_support::TempDir root;
  platform::ScopedProcRoot fake(root.path().string());
  std::string path = "untouched";
  EXPECT_FALSE(platform::read_main_module_path(4242, &path));
  EXPECT_EQ("untouched", path);
}

}  // namespace
