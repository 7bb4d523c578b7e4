// The launcher is closed in the middle of a download (Alt+C, or Escape, which ends the dialog's
// loop): it ends with code 0 while the transfer is still held by the server, and every listed
// file of the installation has either its old or its new content.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
#include "e2e/support/update_run_fixture.h"
#include "e2e/support/update_server.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using e2e::Installation;
using e2e::LauncherRun;
using e2e::UpdateServer;
using e2e::VirtualDisplay;
using Serve = UpdateServer::Serve;

struct CloseCase {
  const char* name;
  const char* key;
};

void PrintTo(const CloseCase& close, std::ostream* out) { *out << close.name; }

class CancelDownloadRunTest : public e2e::UpdateRunFixture<::testing::TestWithParam<CloseCase>> {};

// The names of the files below a folder of the installation.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

TEST_P(CancelDownloadRunTest, EndsAtOnceWithNoHalfInstalledFile) {
  const std::map<std::string, std::string> old_files = {
      {"readme.txt", "old notes\n"}, {"data/level1.pak", "old level\n"}, {"data/level2.pak", "old 2\n"}};
  for (const auto& [name, bytes] : old_files) installation_.WriteFile(name, bytes);
  server_.Add("product.zip", "whole package", Serve::kNotFound, "ZipFiles");
  server_.Add("readme.txt", "Karvo client, version 1783\n");
  server_.Add("data/level1.pak", test_support::pattern_bytes(2 << 20), Serve::kGated);
  server_.Add("data/level2.pak", "new 2\n");
  server_.Start();

  VirtualDisplay display;
  LauncherRun launcher(installation_, &display);
  ASSERT_TRUE(e2e::wait_until([&] { return server_.GateReached(); }))
      << launcher.Output() << installation_.LogText();
  std::string dialog;
  ASSERT_TRUE(display.WaitForWindow(e2e::kDialogTitle, &dialog));
  display.Key(dialog, GetParam().key);

  // The server still holds the rest of the file: the launcher did not wait for the transfer.
  EXPECT_EQ(launcher.WaitExit(), 0) << launcher.Output();
  EXPECT_FALSE(e2e::read_main_client(installation_).present);
  for (const auto& [name, old_bytes] : old_files) {
    std::string now = installation_.ReadFile(name);
    EXPECT_TRUE(now == old_bytes || now == server_.file(name).bytes) << name;
  }
  // No partial or temporary file beside the installed ones.
  EXPECT_EQ(files_below(installation_.dir() / "data"),
            (std::set<std::string>{"level1.pak", "level2.pak"}));
}

INSTANTIATE_TEST_SUITE_P(Keys, CancelDownloadRunTest,
                         ::testing::Values(CloseCase{"alt_c", "alt+c"}, CloseCase{"escape", "Escape"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
