// The server configuration's three files in hostile forms: binary bytes, a line of several MiB,
// no final line break, a folder, a dangling link or a named pipe in the file's place, and pin.dat
// that is not Base64 or not a JSON object of texts. Each loads without hang or crash; a file that
// is unusable counts as absent (LaunchMode 0, Product 1, empty pin.dat values), and a usable value
// in an odd file is still read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace {

namespace fs = std::filesystem;

// Encodes with the standard Base64 alphabet, three bytes to four digits, so that the pin.dat cases
// can be written as readable JSON.
std::string base64(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended over its
    // neighbours.
    unsigned value = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) value |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) value |= static_cast<unsigned char>(text[i + 2]);
    out += kDigits[(value >> 18) & 63];
    out += kDigits[(value >> 12) & 63];
    // A missing second or third byte counts as zero bits and its digit becomes '='. The single
    // byte "a" (0x61) gives the digits 24 and 16, so the result is "YQ==".
    out += i + 1 < text.size() ? kDigits[(value >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kDigits[value & 63] : '=';
  }
  return out;
}

std::string binary() {
  std::string bytes;
  // 7 shares no factor with 256, so each run of 256 steps yields every byte value once. The 4096
  // bytes hold 16 such runs, with NUL, CR and LF among them.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

// One row of the test: make puts something at file, and the last three fields are what
// ServerConfig must hold after loading. All other configuration files stay absent in that case.
struct FileCase {
  const char* label;
  const char* file;  // below the folder
  std::function<void(const fs::path&)> make;
  int launch_mode;
  int product;
  const char* pin;
};

std::function<void(const fs::path&)> bytes(const std::string& content) {
  // The content is captured by value because the function runs long after the temporary text
  // passed in has gone.
  return [content](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  };
}
// Makes the path itself a folder, and one that is not empty.
void folder(const fs::path& path) { fs::create_directories(path / "inner"); }
void dangling(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // The target is never created, so the link exists as a name but opening it fails.
  fs::create_symlink(path.parent_path() / "missing-target", path);
}
// Opening a pipe for reading normally blocks until a writer opens it, and no writer ever comes
// here. A loader that opened it plainly would hang.
void pipe(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // A failed ASSERT only returns from this function; the test is marked as failed but still goes
  // on to load.
  ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
}

class HostileConfigFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(HostileConfigFile, LoadsAsAbsentOrReadsWhatIsUsable) {
  test_support::TempDir dir;
  GetParam().make(dir / GetParam().file);
  // SIGALRM ends the process by default, so a blocked open or read stops after 60 seconds.
  alarm(60);  // a hang ends the program instead of the run's time limit
  ServerConfig config;
  config.LoadFromDir("0", tq_common::other_helper::ansi_to_wide(dir.path().c_str()));
  // Cancels the pending alarm, which would otherwise end the process during a later case.
  alarm(0);
  EXPECT_EQ(GetParam().launch_mode, config.LaunchMode);
  EXPECT_EQ(GetParam().product, config.Product);
  EXPECT_EQ(GetParam().pin, config.pin);
  EXPECT_EQ("", config.name);
}

// 6 MiB, or 6,291,456 characters, used in one client.ini case and one config.ini case.
const std::string kHugeLine(6 * 1024 * 1024, 'v');

// Some rows show how much is still read. LaunchMode=2 is found after the huge Junk line, "7vvv..."
// yields Product 7 from its leading digits, and an unquoted JSON number 1234 becomes the text
// "1234", while an array, an object or null gives an empty value. The label becomes part of the
// test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileConfigFile,
    ::testing::Values(
        FileCase{"client_binary", "client.ini", bytes(binary()), 0, 1, ""},
        FileCase{"client_huge_line", "client.ini",
                 bytes("[General]\nJunk=" + kHugeLine + "\nLaunchMode=2\n"), 2, 1, ""},
        FileCase{"client_no_final_newline", "client.ini", bytes("[General]\r\nLaunchMode=1"), 1, 1,
                 ""},
        FileCase{"client_folder", "client.ini", folder, 0, 1, ""},
        FileCase{"client_dangling_link", "client.ini", dangling, 0, 1, ""},
        FileCase{"client_pipe", "client.ini", pipe, 0, 1, ""},
        FileCase{"config_binary", "config/config.ini", bytes(binary()), 0, 1, ""},
        FileCase{"config_huge_line", "config/config.ini",
                 bytes("[Product]\nvalue=7" + kHugeLine + "\n"), 0, 7, ""},
        FileCase{"config_no_final_newline", "config/config.ini", bytes("[Product]\nvalue=3"), 0,
                 3, ""},
        FileCase{"config_folder", "config/config.ini", folder, 0, 1, ""},
        FileCase{"config_dangling_link", "config/config.ini", dangling, 0, 1, ""},
        FileCase{"config_pipe", "config/config.ini", pipe, 0, 1, ""},
        FileCase{"pin_good", "pin.dat", bytes(base64("{\"pin\":\"1234\"}")), 0, 1, "1234"},
        FileCase{"pin_binary", "pin.dat", bytes(binary()), 0, 1, ""},
        FileCase{"pin_not_base64", "pin.dat", bytes("%%% not base64 %%%\n"), 0, 1, ""},
        FileCase{"pin_not_json", "pin.dat", bytes(base64("pin=1234")), 0, 1, ""},
        FileCase{"pin_root_array", "pin.dat", bytes(base64("[\"pin\", \"1234\"]")), 0, 1, ""},
        FileCase{"pin_root_text", "pin.dat", bytes(base64("\"1234\"")), 0, 1, ""},
        FileCase{"pin_members_not_text", "pin.dat",
                 bytes(base64("{\"pin\":[1],\"name\":{\"a\":1},\"netBarCode\":null}")), 0, 1, ""},
        FileCase{"pin_number", "pin.dat", bytes(base64("{\"pin\":1234}")), 0, 1, "1234"},
        FileCase{"pin_folder", "pin.dat", folder, 0, 1, ""},
        FileCase{"pin_dangling_link", "pin.dat", dangling, 0, 1, ""},
        FileCase{"pin_pipe", "pin.dat", pipe, 0, 1, ""}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.label); });

}  // namespace
