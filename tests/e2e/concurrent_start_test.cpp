// Concurrent starts of the real launcher: 20 started at the same instant give one dialog and one
// main client, the others end with "quit 1"; a normal start while the update copy is at work
// leaves that update undisturbed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/kill_support.h"
#include "e2e/support/e2e_harness.h"
#include "support/dev_port_lock.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/update_copy_lock.h"
#include "tq_common/other/file_helper.h"

namespace {

namespace fs = std::filesystem;
using e2e::Installation;
using e2e::VirtualDisplay;

constexpr char kTitle[] = "Karvo";
constexpr int kStarts = 20;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string md5_of(const fs::path& path) {
  std::wstring wide = tq_common::other_helper::get_file_md5(path.wstring().c_str());
  return std::string(wide.begin(), wide.end());
}

std::string md5_of_bytes(test_support::TempDir& dir, const std::string& bytes) {
  return md5_of(dir.Write("md5_input", bytes));
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Records of a started main client, whatever line of the source wrote them.
size_t count_main_client_starts(const std::string& log) {
  static const std::regex record(R"(\[CoreWrapper::LaunchMainExe\]\[\d+\] pid = )");
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), record), std::sregex_iterator()));
}

struct ListedFile {
  std::string name;
  std::string md5;
  size_t size;
  std::string url;
};

// A local list named in config/config.ini ([General] xml_url), served on a free port, so that
// no development port is needed; the list's answer is held back by delay_ms.
class LocalList {
 public:
  LocalList(const Installation& installation, int delay_ms) {
    Publish({});
    temp_.Write("routes.json", R"({"routes":[{"path":"/list.xml","body_file":"list.xml",)"
                               R"("delay_ms":)" + std::to_string(delay_ms) + "}]}");
    test_support::TestServerOptions options;
    options.root = root_.path().string();
    options.routes_file = (temp_ / "routes.json").string();
    server_ = std::make_unique<test_support::TestServer>(options);
    std::ofstream(installation.dir() / "config" / "config.ini", std::ios::app)
        << "[General]\nxml_url=" << server_->Url("/list.xml") << "\n";
  }

  // The list's files (read at each request). Single files of the product count only beside
  // product.zip, which an installed product leaves out (it is never fetched here).
  void Publish(const std::vector<ListedFile>& files) const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><Product>\n"
                      "<File><N>product.zip</N><M>00000000000000000000000000000000</M><L>1</L>"
                      "<URL>http://127.0.0.1:1/product.zip</URL></File>\n";
    for (const ListedFile& file : files) {
      xml += "<File><N>" + file.name + "</N><M>" + file.md5 + "</M><L>" +
             std::to_string(file.size) + "</L><URL>" + file.url + "</URL></File>\n";
    }
    temp_.Write("list.xml", xml + "</Product></UpdateList>\n");
  }

  // Serves bytes at /name; returns the URL.
  std::string Serve(const std::string& name, const std::string& bytes) const {
    root_.Write(name, bytes);
    return Url("/" + name);
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }

 private:
  test_support::TempDir temp_;
  test_support::TempDir root_;
  std::unique_ptr<test_support::TestServer> server_;
};

std::map<std::string, std::string> launcher_env(const Installation& installation,
                                                const VirtualDisplay& display) {
  std::map<std::string, std::string> env = installation.Env();
  for (const auto& [key, value] : display.Env()) env[key] = value;
  return env;
}

// --- 20 starts at the same instant ---

struct SimultaneousCase {
  const char* name;
  bool update;  // a missing file to install in the dialog, else nothing to update
};

void PrintTo(const SimultaneousCase& c, std::ostream* out) { *out << c.name; }

class SimultaneousStartTest : public ::testing::TestWithParam<SimultaneousCase> {};

TEST_P(SimultaneousStartTest, OneDialogOneMainClientTheOthersQuit) {
  test_support::DevPortLock machine;  // the product's process names are seen machine-wide
  Installation installation;
  VirtualDisplay display;
  test_support::TempDir scratch;
  // The list answers late, so that every start has passed its single-instance test before the
  // first one starts the main client.
  LocalList list(installation, 1500);
  const fs::path client = installation.dir() / "karvogc.exe";
  std::vector<ListedFile> files{{"karvogc.exe", md5_of(client), fs::file_size(client),
                                 list.Url("/karvogc.exe")}};
  const std::string added = std::string(40000, 'k') + "added by the update";
  if (GetParam().update) {
    files.push_back({"data/added.bin", md5_of_bytes(scratch, added), added.size(),
                     list.Serve("data/added.bin", added)});
  }
  list.Publish(files);

  const fs::path codes = scratch / "codes";
  e2e_kill::Namespace run(launcher_env(installation, display),
                          {KARVO_SIMULTANEOUS_START, std::to_string(kStarts), codes.string(),
                           (installation.dir() / "karvolauncher.exe").string()});

  // Never more than one dialog, until the main client has started.
  size_t most_dialogs = 0;
  ASSERT_TRUE(e2e::wait_until(
      [&] {
        most_dialogs = std::max(most_dialogs, display.VisibleWindows(kTitle).size());
        return e2e::read_main_client(installation).present;
      },
      std::chrono::seconds(30)))
      << installation.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  most_dialogs = std::max(most_dialogs, display.VisibleWindows(kTitle).size());

  EXPECT_EQ(most_dialogs, 1u);
  EXPECT_EQ(display.VisibleWindows(kTitle).size(), 1u);
  EXPECT_EQ(e2e_kill::count_running(installation.dir(), "karvogc.exe"), 1);
  EXPECT_EQ(e2e_kill::count_running(installation.dir(), "karvolauncher.exe"), 1);
  const std::string log = installation.LogText();
  EXPECT_EQ(count_of(log, "quit 1"), size_t(kStarts - 1)) << log;
  EXPECT_EQ(count_main_client_starts(log), 1u) << log;
  if (GetParam().update) {
    EXPECT_EQ(read_file(installation.dir() / "data" / "added.bin"), added) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimultaneousStartTest,
                         ::testing::Values(SimultaneousCase{"nothing_to_update", false},
                                           SimultaneousCase{"update_in_the_dialog", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A normal start while the update copy works ---

TEST(StartDuringTheCopyTest, ASecondLauncherLeavesTheRunningCopyAndItsUpdateAlone) {
  test_support::DevPortLock machine;  // the product's process names are seen machine-wide
  test_support::UpdateCopyLock copy_lock;
  Installation installation;
  VirtualDisplay display;
  test_support::TempDir scratch;
  const std::string old_launcher = read_file(installation.dir() / "karvolauncher.exe");
  const std::string new_launcher = old_launcher + "\nkarvo new build\n";
  const std::string fast = std::string(30000, 'f');
  const size_t slow_size = 60000;  // 3 s at 2000 bytes every 100 ms
  const std::string slow_md5 = md5_of_bytes(scratch, test_support::pattern_bytes(slow_size));
  LocalList list(installation, 0);
  const fs::path client = installation.dir() / "karvogc.exe";
  list.Publish({
      {"karvogc.exe", md5_of(client), fs::file_size(client), list.Url("/karvogc.exe")},
      {"karvolauncher.exe", md5_of_bytes(scratch, new_launcher), new_launcher.size(),
       list.Serve("karvolauncher.exe", new_launcher)},
      {"data/fast.bin", md5_of_bytes(scratch, fast), fast.size(), list.Serve("data/fast.bin", fast)},
      {"data/slow.bin", slow_md5, slow_size,
       list.Url("/__slow/" + std::to_string(slow_size) + "?chunk=2000&amp;ms=100")}});

  e2e_kill::Namespace run(launcher_env(installation, display),
                          {(installation.dir() / "karvolauncher.exe").string()});
  // The copy downloads the slow file.
  const fs::path copy = installation.dir() / "__update__.exe";
  std::vector<e2e_kill::InstalledProcess> copies;
  ASSERT_TRUE(e2e::wait_until([&] {
    copies.clear();
    for (const auto& process : e2e_kill::processes_in(installation.dir())) {
      if (process.name == "__update__.exe") copies.push_back(process);
    }
    return copies.size() == 1 &&
           installation.LogText().find("update/data/slow.bin") != std::string::npos;
  })) << installation.LogText() << run.Output();
  const pid_t copy_pid = copies[0].pid;

  const pid_t second = run.Start({(installation.dir() / "karvolauncher.exe").string()});
  const int second_code = e2e_kill::wait_child(second, std::chrono::seconds(20));

  // The second launcher ends quietly; the first copy's process and its running image stay.
  EXPECT_EQ(second_code, 0);
  std::string log = installation.LogText();
  bool first_copy_runs = false;
  for (const auto& process : e2e_kill::processes_in(installation.dir())) {
    first_copy_runs |= process.pid == copy_pid;
  }
  EXPECT_TRUE(first_copy_runs);
  EXPECT_TRUE(read_file("/proc/" + std::to_string(copy_pid) + "/exe") == old_launcher);

  // The first copy's update comes to its end: every file in place, the main client started once
  // by the installed launcher, no copy left.
  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation).present; },
                              std::chrono::seconds(30)))
      << installation.LogText();
  ASSERT_TRUE(e2e::wait_until(
      [&] { return e2e_kill::count_running(installation.dir(), "__update__.exe") == 0; }));
  log = installation.LogText();
  EXPECT_EQ(read_file(installation.dir() / "karvolauncher.exe"), new_launcher);
  EXPECT_EQ(read_file(installation.dir() / "data" / "fast.bin"), fast);
  EXPECT_EQ(md5_of(installation.dir() / "data" / "slow.bin"), slow_md5);
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_EQ(count_main_client_starts(log), 1u) << log;
  EXPECT_EQ(e2e_kill::count_running(installation.dir(), "karvogc.exe"), 1);
  EXPECT_TRUE(e2e::wait_until([&] { return !fs::exists(copy); }));
}

}  // namespace
