// An update that brings the whole product package: the launcher hands over to its copy
// __update__.exe and ends without a window; the copy installs the package (a new launcher among
// its files), starts the installed launcher and closes; the copy's file is gone and the new
// launcher starts the main client.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
#include "e2e/support/update_run_fixture.h"
#include "e2e/support/update_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/update_copy_lock.h"

namespace {

namespace fs = std::filesystem;
using e2e::Installation;
using e2e::LauncherRun;
using e2e::UpdateServer;
using e2e::VirtualDisplay;
using Serve = UpdateServer::Serve;

// The launcher is the first program of its namespace after the namespace's init.
constexpr int kFirstLauncherPid = 2;

class ProductPackageRunTest : public e2e::UpdateRunFixture<> {
 protected:
  test_support::UpdateCopyLock copies_;  // the update copy runs
};

// A zip archive of the files (name, bytes), with Unix modes (executables 0755).
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  test_support::TempDir staging;
  std::vector<std::string> argv{"zip", "-q", "-X", (staging / "product.zip").string()};
  for (const auto& [name, bytes] : files) {
    fs::path path = staging.Write("tree/" + name, bytes);
    if (bytes.compare(0, 4, "\x7f" "ELF") == 0) {
      fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
    argv.push_back(name);
  }
  // zip takes the names relative to its working folder.
  std::vector<std::string> command{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                   (staging / "tree").string()};
  command.insert(command.end(), argv.begin(), argv.end());
  int code = -1;
  e2e::run_tool(command, {}, &code);
  if (code != 0) return "";
  return e2e::read_bytes(staging / "product.zip");
}

TEST_F(ProductPackageRunTest, TheUpdateCopyInstallsThePackageAndTheNewLauncherStartsTheClient) {
  // The package's launcher: the built one with bytes of its own appended (still a valid program).
  const std::string new_launcher = e2e::read_bytes(e2e::launcher_program()) + "\nbuild 1783\n";
  const std::string readme = "Karvo client, version 1783\n";
  const std::string level = test_support::pattern_bytes(256 << 10);
  const std::string package =
      zip_of({{"karvolauncher.exe", new_launcher}, {"readme.txt", readme}, {"data/level1.pak", level}});
  ASSERT_FALSE(package.empty());
  // Nothing of the product is installed yet, so the package is taken and the single files are not.
  server_.Add("product.zip", package, Serve::kGated, "ZipFiles");
  server_.Add("readme.txt", readme);
  server_.Add("data/level1.pak", level);
  server_.Start();

  VirtualDisplay display;
  LauncherRun launcher(installation_, &display);
  bool first_showed_window = false;
  ASSERT_TRUE(e2e::wait_until([&] {
    if (!display.VisibleWindowsOfPid(kFirstLauncherPid).empty()) first_showed_window = true;
    return launcher.Ended();
  })) << installation_.LogText();
  EXPECT_EQ(launcher.WaitExit(), 0);
  EXPECT_FALSE(first_showed_window);

  // The copy runs the update; it is held half-way through the package.
  const fs::path copy = installation_.dir() / "__update__.exe";
  ASSERT_TRUE(e2e::wait_until([&] { return server_.GateReached(); })) << installation_.LogText();
  EXPECT_EQ(e2e::processes_running(copy).size(), 1u);
  std::string dialog;
  ASSERT_TRUE(display.WaitForWindow(e2e::kDialogTitle, &dialog));
  EXPECT_NE(display.Xdotool({"getwindowpid", dialog}), std::to_string(kFirstLauncherPid) + "\n");
  display.Screenshot("product_package_copy_download_view");
  server_.Release();

  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation_).present; }))
      << installation_.LogText();
  EXPECT_TRUE(e2e::wait_until([&] { return e2e::processes_running(copy).empty(); }));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(installation_.ReadFile("karvolauncher.exe"), new_launcher);
  EXPECT_EQ(installation_.ReadFile("readme.txt"), readme);
  EXPECT_EQ(installation_.ReadFile("data/level1.pak"), level);
  EXPECT_FALSE(fs::exists(installation_.dir() / "product.zip"));

  // The launcher that runs now is the package's, and it started the main client.
  std::vector<pid_t> launchers = e2e::processes_running(installation_.dir() / "karvolauncher.exe");
  ASSERT_EQ(launchers.size(), 1u);
  EXPECT_EQ(e2e::read_bytes("/proc/" + std::to_string(launchers[0]) + "/exe"), new_launcher);
  Json::Value payload;
  ASSERT_NO_FATAL_FAILURE(e2e::read_main_client_payload(installation_, &payload));
  EXPECT_EQ(payload["version"].asInt(), 1782);

  // The package was fetched once: the new launcher found its product installed and current.
  int package_downloads = 0;
  for (const std::string& path : server_.RequestedPaths()) package_downloads += path == "/__gated";
  EXPECT_EQ(package_downloads, 2);  // HEAD and GET of the copy's one download
  display.Screenshot("product_package_new_launcher_starting_view");
}

}  // namespace
