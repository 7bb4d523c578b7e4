/*
 * Checks the machine fingerprint and the console runner with real child processes. For the
 * FakeWmic tests, PATH leads to a shell script named wmic.exe that replays answers written by each
 * test: get_wmic_value extracts one value, get_hardware_text joins four of them with the MAC
 * address, and get_machine_id must equal the MD5 of that text. The ConsoleCommand tests run small
 * scripts directly and look at output, waiting, descriptors and folders. PATH and the current
 * folder belong to the whole process, so a test that changes them has to restore them.
 */
#include "tq_common/other/fingerprint.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_process.h"
#include "platform/process_signal.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tq_common::other_helper;

namespace {

// An upper limit for programs that should end by themselves, not a delay.
constexpr int kWaitMs = 10000;

// Sets PATH for the scope of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    if (had_) saved_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  // An unset PATH is not the same as an empty one, so had_ decides between writing the old value
  // back and removing the variable.
  ~PathOverride() {
    if (had_) {
      setenv("PATH", saved_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};

fs::path write_script(const test_support::TempDir& dir, const std::string& name,
                      const std::string& body) {
  const fs::path path = dir.Write(name, "#!/bin/sh\n" + body);
  // The execute bits are what lets the script be started as a program; tests that need a file that
  // cannot run use plain Write instead.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path;
}

// A file that cannot be opened gives "", which lets a caller poll for a file that does not exist
// yet.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Computes the digest directly with OpenSSL, so get_machine_id is compared with a separate
// calculation. The %02X format keeps leading zeros: byte 0x0A becomes "0A".
std::string md5_upper_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", digest[i]);
    hex += pair;
  }
  return hex;
}

// The MAC part of the hardware text on this machine: "ADDRESS|" or nothing.
std::string mac_part() {
  char mac[256] = {};
  // Expected texts append this result, so the tests hold on machines with and without an adapter
  // that gives an address.
  return get_mac_address(mac) ? std::string(mac) + "|" : "";
}

// A wmic.exe on PATH that records its arguments and prints out-ALIAS.txt.
class FakeWmic : public ::testing::Test {
 protected:
  FakeWmic() : path_(dir_.path().string()) {
    // The first argument is the word wmic itself, so $2 is the alias: "wmic cpu get Name" reads
    // out-cpu.txt. The script sets its own PATH because the inherited one holds just the temporary
    // folder, where dirname, sleep and cat are not found. An alias without an answer file prints
    // nothing and still exits with 0.
    write_script(dir_, "wmic.exe",
                 "PATH=/usr/bin:/bin\n"
                 "dir=$(dirname \"$0\")\n"
                 "printf '%s\\n' \"$@\" > \"$dir/args.txt\"\n"
                 "if [ -e \"$dir/slow-$2\" ]; then sleep 5; fi\n"
                 "cat \"$dir/out-$2.txt\" 2>/dev/null\n"
                 "exit 0\n");
  }
  void answer(const std::string& alias, const std::string& output) {
    dir_.Write("out-" + alias + ".txt", output);
  }
  // The alias answers only after 5 s, far beyond the waits used with it.
  void answer_slowly(const std::string& alias) { dir_.Write("slow-" + alias, ""); }
  std::string cpu_value(const std::string& output) {
    answer("cpu", output);
    char value[256];
    // The filler makes a missing terminator visible: value[n] would still be '#' in the check
    // below.
    std::memset(value, '#', sizeof value);
    const int n = get_wmic_value(value, sizeof value, "wmic cpu get Name", kWaitMs);
    if (n == 0) return "<none>";
    EXPECT_EQ(value[n], '\0');
    return std::string(value, static_cast<std::size_t>(n));
  }

  // The order of these two members matters. path_ is built from dir_, and destruction runs in
  // reverse, so PATH is restored before the folder goes away.
  test_support::TempDir dir_;
  PathOverride path_;
};

}  // namespace

TEST_F(FakeWmic, ValueIsTheFirstDataRowTrimmed) {
  // Rows may end in \r\r\n, \r\n or \n. Blanks around the row are trimmed, but runs of spaces
  // inside it stay, so columns remain separated as they were printed.
  struct Case {
    const char* output;
    const char* value;
  } cases[] = {
      {"Name  \r\r\n   Intel  Core   i7  \t\r\r\n\r\r\n", "Intel  Core   i7"},
      {"Manufacturer  Name\r\nAuthenticAMD  AMD EPYC  \r\nGenuineIntel  Other  \r\n",
       "AuthenticAMD  AMD EPYC"},
      {"Name\nvalue\n", "value"},
      {"Name\r\nXY\r\n", "XY"},
      {"Name\r\nX\r\n", "<none>"},        // a single character counts as no value
      {"Name  \r\r\n", "<none>"},         // header only
      {"Name\r\nvalue", "<none>"},        // no line feed after the row
      {"Name\r\n      \r\r\n\r\r\n", "<none>"},
      {"", "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpu_value(c.output), c.value) << "output: " << c.output;
  }
}

TEST_F(FakeWmic, CommandLineRepeatsTheToolName) {
  answer("cpu", "H\r\nvalue\r\n");
  char value[64];
  get_wmic_value(value, sizeof value, "wmic cpu get Manufacturer, Name, processorid", kWaitMs);
  // The command is split at spaces only, so a comma stays attached to the word before it.
  EXPECT_EQ(read_text(dir_ / "args.txt"), "wmic\ncpu\nget\nManufacturer,\nName,\nprocessorid\n");
}

TEST_F(FakeWmic, ValueIsCutToTheRoom) {
  answer("cpu", "Name\r\nABCDEFGH\r\n");
  char value[5];
  // Five bytes hold four characters and the terminator. The assertion stops the test on any other
  // length, before the text is compared as a C string.
  ASSERT_EQ(get_wmic_value(value, sizeof value, "wmic cpu get Name", kWaitMs), 4);
  EXPECT_STREQ(value, "ABCD");
  EXPECT_EQ(get_wmic_value(value, 0, "wmic cpu get Name", kWaitMs), 0);
  EXPECT_EQ(get_wmic_value(nullptr, 5, "wmic cpu get Name", kWaitMs), 0);
  EXPECT_EQ(get_wmic_value(value, sizeof value, nullptr, kWaitMs), 0);
}

TEST_F(FakeWmic, HardwareTextJoinsTheFourAnswersAndTheAddress) {
  answer("cpu", "Manufacturer  Name  \r\r\nVendor  Chip 1  \r\r\n\r\r\n");
  answer("baseboard", "Manufacturer  Product\r\r\nBoardCo  B-1\r\r\n");
  answer("memorychip", "Manufacturer\r\r\nRAM  \r\r\nRAM2\r\r\n");
  answer("diskdrive", "Model  SerialNumber\r\r\nDisk  S123\r\r\n");
  char text[40960] = {};
  const int length = get_hardware_text(text, 40950, kWaitMs);
  // The text opens with one bar, and each answer is followed by another. RAM2 is absent because
  // only the first data row of an answer counts.
  const std::string expected = "|Vendor  Chip 1|BoardCo  B-1|RAM|Disk  S123|" + mac_part();
  EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(length, static_cast<int>(expected.size()));
}

TEST_F(FakeWmic, HardwareTextNeverWritesPastItsCapacity) {
  answer("cpu", "Name\r\nA long processor name\r\n");
  // The capacity includes the terminator, so a capacity of 1 leaves room for an empty text only.
  // The '#' filler behind the capacity must survive each call.
  for (int capacity : {1, 2, 3, 8, 30}) {
    char text[64];
    std::memset(text, '#', sizeof text);
    const int length = get_hardware_text(text, capacity, kWaitMs);
    EXPECT_LT(length, capacity);
    EXPECT_EQ(text[length], '\0');
    for (std::size_t i = static_cast<std::size_t>(capacity); i < sizeof text; ++i) {
      ASSERT_EQ(text[i], '#') << "capacity " << capacity;
    }
  }
  char text[8];
  EXPECT_EQ(get_hardware_text(text, 0, kWaitMs), 0);
  EXPECT_EQ(get_hardware_text(nullptr, 8, kWaitMs), 0);
}

TEST_F(FakeWmic, ASlowAnswerIsLeftOutAndChangesTheId) {
  answer("cpu", "Name\r\nChip\r\n");
  answer("diskdrive", "Model\r\nDisk\r\n");
  char in_time[40960] = {};
  get_hardware_text(in_time, 40950, kWaitMs);
  // Baseboard and memorychip have no answer file here. Their fields are empty but keep their bars,
  // so the position of every other field is unchanged.
  EXPECT_EQ(std::string(in_time), "|Chip|||Disk|" + mac_part());

  answer_slowly("cpu");
  char late[40960] = {};
  // The wait of 1000 ms ends well before the script's sleep of 5 s, so the cpu field stays empty.
  get_hardware_text(late, 40950, 1000);
  EXPECT_EQ(std::string(late), "||||Disk|" + mac_part());
  // get_machine_id takes no wait from the caller. This holds only while its own limit for an
  // answer is shorter than the 5 s sleep.
  EXPECT_EQ(get_machine_id(), md5_upper_hex(late));
  EXPECT_NE(get_machine_id(), md5_upper_hex(in_time));
}

TEST(Fingerprint, WithoutAnyAnswerTheTextIsFiveBars) {
  test_support::TempDir empty;
  PathOverride path(empty.path().string());
  char text[40960] = {};
  get_hardware_text(text, 40950, kWaitMs);
  const std::string expected = "|||||" + mac_part();
  EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(get_machine_id(), md5_upper_hex(expected));
  // Without an address the text is exactly "|||||", so the id can be compared with a fixed digest
  // that does not come from md5_upper_hex.
  if (mac_part().empty()) {
    EXPECT_EQ(get_machine_id(), "88572C7603BD2BB7F2BD0128FC8D65D8");
  }
}

TEST(Fingerprint, MachineIdFromTheStandInIsStable) {
  PathOverride path(KARVO_WMIC_DIR);
  const std::string first = get_machine_id();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{32}"))) << first;
  EXPECT_EQ(get_machine_id(), first);

  char text[40960] = {};
  get_hardware_text(text, 40950, 1000);
  const std::string cpuinfo = read_text("/proc/cpuinfo");
  if (cpuinfo.find("vendor_id") != std::string::npos) {
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "||", which would mean an empty first answer.
    EXPECT_NE(std::string(text).rfind("||", 0), 0u) << "no processor answer: " << text;
  }
}

TEST(Fingerprint, MacAddressIsUpperCaseHexWithColons) {
  char name[1025] = {};
  if (!get_adapter_name(name, 0)) GTEST_SKIP() << "no network device here";
  // Under /sys/class/net, a device entry marks an interface backed by a real device; lo has none.
  EXPECT_TRUE(fs::exists(std::string("/sys/class/net/") + name + "/device"));

  char mac[256] = {};
  if (!get_mac_address(mac)) GTEST_SKIP() << "no adapter answers a permanent address";
  EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << mac;
  EXPECT_NE(std::string(mac), "00:00:00:00:00:00");
}

TEST(Fingerprint, AdaptersWithoutAnAddressAreRefused) {
  char mac[256] = {};
  EXPECT_FALSE(read_permanent_mac(mac, "lo"));  // virtual: answers zeros
  EXPECT_FALSE(read_permanent_mac(mac, "no-such-if0"));
  // Linux limits interface names to 15 characters plus the terminator, so this one cannot exist.
  EXPECT_FALSE(read_permanent_mac(mac, "a-name-longer-than-the-kernel-allows"));
  EXPECT_FALSE(read_permanent_mac(mac, nullptr));
  char name[1025] = {};
  EXPECT_FALSE(get_adapter_name(name, 100000));
  EXPECT_FALSE(get_adapter_name(name, -1));
}

TEST(ConsoleCommand, CapturesOutputAndErrorOfAProgramThatEnds) {
  test_support::TempDir dir;
  const fs::path script = write_script(dir, "both.sh", "echo out\necho err >&2\necho \"$1|$2\"\n");
  char out[4096] = {};
  const int n = run_console_command(out, sizeof out - 1, nullptr, script.wstring().c_str(),
                                    L"\"two words\" x", false, kWaitMs);
  // Both streams end up in one buffer in the order they were written. The quotes keep "two words"
  // together as the first argument.
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "out\nerr\ntwo words|x\n");
}

TEST(ConsoleCommand, KeepsOnlyWhatFitsAndNeverBlocksTheProgram) {
  test_support::TempDir dir;
  // Far more than a pipe holds: the program must still be able to finish.
  const fs::path script =
      write_script(dir, "big.sh", "head -c 300000 /dev/zero | tr '\\0' x\n");
  // The buffer is zeroed and one byte larger than the capacity passed, so it can be read as a C
  // string even when the output fills all 4095 bytes.
  char out[4096] = {};
  const int n = run_console_command(out, 4095, nullptr, script.wstring().c_str(), L"", false,
                                    60000);
  ASSERT_EQ(n, 4095);
  EXPECT_EQ(std::string(out), std::string(4095, 'x'));
}

TEST(ConsoleCommand, AProgramThatOutlivesItsWaitIsLeftRunningAndGivesNothing) {
  test_support::TempDir dir;
  const fs::path pid_file = dir / "pid";
  // exec replaces the shell with sleep under the same process id, so the number written to the
  // file names the program that keeps running.
  const fs::path script = write_script(
      dir, "slow.sh", "echo started\necho $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  char out[64];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(run_console_command(out, sizeof out, nullptr, script.wstring().c_str(), L"", false,
                                300),
            0);
  // The script prints "started" before it sleeps, yet the buffer stays untouched: output of a
  // program that misses its wait is dropped, not returned in part.
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));

  // It goes on running, and it is no child of ours (so never our zombie).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string pid_text;
  // Waiting for the line feed, not just for the file, makes sure that the whole number has been
  // written.
  while ((pid_text = read_text(pid_file)).find('\n') == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the program never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const pid_t pid = std::atoi(pid_text.c_str());
  const platform::ProcessHandle process = platform::open_process_for_termination(pid);
  ASSERT_TRUE(process.valid()) << "not running any more";
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // The program name in the stat line stands in parentheses and may itself contain spaces or
  // brackets, so parsing starts two characters after the last ')', at the state and the parent id.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  EXPECT_NE(state, 'Z');
  EXPECT_NE(parent, getpid());
  // Ends the program here, as it would otherwise sleep on for up to 60 s after the test.
  EXPECT_TRUE(platform::kill_process(process));
  EXPECT_TRUE(process.wait_exit(30000));
}

TEST(ConsoleCommand, NoDescriptorLeaksIntoTheProgramOrStaysOpenAfterwards) {
  const auto open_descriptors = [] {
    std::size_t count = 0;
    // The iterator holds a descriptor of its own while counting. It is included in both counts, so
    // the comparison still works.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++count;
    }
    return count;
  };
  test_support::TempDir dir;
  const int ours = open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(ours, 3);
  // The script prints only if it finds our descriptor number in its own table, so an output length
  // of 0 is the passing result.
  const fs::path script = write_script(
      dir, "fds.sh", "if [ -e /proc/$$/fd/" + std::to_string(ours) + " ]; then echo leaked; fi\n");
  const fs::path slow = write_script(dir, "slow.sh", "exec sleep 1\n");
  const std::size_t before = open_descriptors();

  char out[4096] = {};
  EXPECT_EQ(run_console_command(out, 4095, nullptr, script.wstring().c_str(), L"", false,
                                kWaitMs),
            0)
      << out;
  // Together with the calls around it, this covers three ways out: a program that ends, one that
  // outlasts its 50 ms wait and one that is not found. None may leave a descriptor open.
  EXPECT_EQ(run_console_command(out, 4095, nullptr, slow.wstring().c_str(), L"", false, 50), 0);
  EXPECT_EQ(run_console_command(out, 4095, nullptr, L"missing.exe", L"", false, kWaitMs), 0);
  EXPECT_EQ(open_descriptors(), before);
  close(ours);
}

TEST(ConsoleCommand, WorkingFolderIsTheGivenOneElseTheProgramsOwn) {
  test_support::TempDir dir;
  const fs::path script = write_script(dir, "sub/where.sh", "pwd\n");
  char out[4096] = {};
  int n = run_console_command(out, 4095, nullptr, script.wstring().c_str(), L"", false, kWaitMs);
  // canonical resolves links in the temporary path, so both sides name the folder in the same
  // form.
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)),
            fs::canonical(dir / "sub").string() + "\n");

  char again[4096] = {};
  n = run_console_command(again, 4095, dir.path().wstring().c_str(), script.wstring().c_str(),
                          L"", false, kWaitMs);
  EXPECT_EQ(std::string(again, static_cast<std::size_t>(n)),
            fs::canonical(dir.path()).string() + "\n");

  // A relative program path still names the program inside its own folder.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  char relative[4096] = {};
  n = run_console_command(relative, 4095, nullptr, L"sub/where.sh", L"", false, kWaitMs);
  // The old folder is set again before the check, so a failed expectation cannot leave later tests
  // in a folder that is about to be removed.
  fs::current_path(previous);
  EXPECT_EQ(std::string(relative, static_cast<std::size_t>(n)),
            fs::canonical(dir / "sub").string() + "\n");
}

TEST(ConsoleCommand, ProgramsThatCannotRunGiveNothing) {
  test_support::TempDir dir;
  // plain.exe lies in the only folder on PATH, so that call fails for lack of the execute
  // permission and not because the name is unknown.
  PathOverride path(dir.path().string());
  dir.Write("plain.exe", "not executable");
  char out[16] = {};
  EXPECT_EQ(run_console_command(out, 15, nullptr, L"missing.exe", L"", false, kWaitMs), 0);
  EXPECT_EQ(run_console_command(out, 15, nullptr, L"plain.exe", L"", false, kWaitMs), 0);
  EXPECT_EQ(run_console_command(out, 15, nullptr, nullptr, L"", false, kWaitMs), 0);
  EXPECT_EQ(run_console_command(out, 0, nullptr, L"missing.exe", L"", false, kWaitMs), 0);
  EXPECT_EQ(run_console_command(nullptr, 15, nullptr, L"missing.exe", L"", false, kWaitMs), 0);
}

TEST(ConsoleCommand, ProgramSearchTakesTheFirstFolderThenPathInOrder) {
  test_support::TempDir first, second, third;
  // The same name in all three folders lets the returned path show which folder won.
  for (const auto* dir : {&first, &second, &third}) write_script(*dir, "tool.exe", "exit 0\n");
  second.Write("data.exe", "not executable");
  write_script(third, "data.exe", "exit 0\n");
  // The leading colon makes an empty first entry. The search has to get past it and reach second.
  PathOverride path(":" + second.path().string() + ":" + third.path().string());

  EXPECT_EQ(platform::find_program("tool.exe", first.path().string()),
            (first / "tool.exe").string());
  EXPECT_EQ(platform::find_program("tool.exe", ""), (second / "tool.exe").string());
  // second also has a data.exe, but it is not executable, so the search passes over it and goes on
  // to third.
  EXPECT_EQ(platform::find_program("data.exe", first.path().string()),
            (third / "data.exe").string());
  EXPECT_EQ(platform::find_program("nothing.exe", first.path().string()), "");
  const std::string direct = (third / "tool.exe").string();
  // A name that already contains a folder is returned as it is, although the first folder has a
  // tool.exe too.
  EXPECT_EQ(platform::find_program(direct, first.path().string()), direct);
}
