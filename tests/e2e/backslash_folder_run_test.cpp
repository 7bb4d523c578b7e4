// Whole-program updates of an installation whose folder path holds "\" (a legal character of a
// Linux name): the launcher finds its own files, logs, updates in place or through its update
// copy, and makes no folder outside the installation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <json/json.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/update_server.h"
#include "support/dev_port_lock.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/update_copy_lock.h"

namespace {

namespace fs = std::filesystem;
using e2e::Installation;
using e2e::LauncherRun;
using e2e::UpdateServer;
using e2e::VirtualDisplay;

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool has_file_starting(const fs::path& folder, const std::string& prefix) {
  for (const std::string& name : entries_of(folder)) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// An installed product (old versions of its files) in a folder below outer_/a\b: the
// installation's temporary folder is made while TMPDIR names that folder.
class BackslashFolderRunTest : public ::testing::Test {
 protected:
  BackslashFolderRunTest() {
    fs::create_directories(backslash_);
    const char* previous = getenv("TMPDIR");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("TMPDIR", backslash_.c_str(), 1);
    installation_.emplace();
    if (saved) {
      setenv("TMPDIR", saved->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    installation_->WriteFile("readme.txt", "old notes\n");
    installation_->WriteFile("data/level1.pak", "old level\n");
    // For an installed product the whole package is dropped from the list; it is never fetched.
    server_.Add("product.zip", "whole package", UpdateServer::Serve::kNotFound, "ZipFiles");
  }

  const Installation& installation() const { return *installation_; }

  // The launcher's run ended with the main client started; the files are the listed ones and
  // nothing was made beside the installation's own folder.
  void ExpectInstalledAndNothingElse() const {
    for (const char* name : {"readme.txt", "data/level1.pak"}) {
      EXPECT_EQ(e2e::md5_hex(installation().ReadFile(name)), server_.file(name).md5)
          << name << "\n"
          << installation().LogText();
    }
    EXPECT_EQ(entries_of(outer_.path()), std::set<std::string>{"a\\b"});
    EXPECT_EQ(entries_of(backslash_), std::set<std::string>{installation().root().filename()});
    EXPECT_EQ(installation().dir().parent_path(), installation().root());
    EXPECT_EQ(installation().root().parent_path(), backslash_);
  }

  test_support::DevPortLock ports_;
  test_support::UpdateCopyLock copies_;  // the update copy runs in one of the tests
  UpdateServer server_;
  test_support::TempDir outer_;
  fs::path backslash_ = outer_.path() / "a\\b";
  std::optional<Installation> installation_;
};

TEST_F(BackslashFolderRunTest, SingleFilesAreInstalledInPlaceAndTheMainClientStarts) {
  server_.Add("readme.txt", "Karvo client, version 1783\n");
  server_.Add("data/level1.pak", test_support::pattern_bytes(64 << 10));
  server_.Start();

  VirtualDisplay display;
  LauncherRun launcher(installation(), &display);
  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation()).present; }))
      << launcher.Output() << installation().LogText();
  Json::Value payload;
  ASSERT_NO_FATAL_FAILURE(e2e::read_main_client_payload(installation(), &payload));
  EXPECT_EQ(payload["version"].asInt(), 1782);
  ExpectInstalledAndNothingElse();
  // The launcher that updated stays in its starting view; it did not take itself for the copy.
  EXPECT_FALSE(launcher.Ended());
  EXPECT_TRUE(has_file_starting(installation().dir() / "wr_log", "karvolauncher_log"));
  EXPECT_NE(installation().LogText().find("download file success"), std::string::npos);
}

TEST_F(BackslashFolderRunTest, AnUpdateOfTheLauncherRunsThroughItsUpdateCopy) {
  const std::string new_launcher = e2e::read_bytes(e2e::launcher_program()) + "\nbuild 1783\n";
  server_.Add("karvolauncher.exe", new_launcher);
  server_.Add("readme.txt", "Karvo client, version 1783\n");
  server_.Add("data/level1.pak", test_support::pattern_bytes(64 << 10));
  server_.Start();

  VirtualDisplay display;
  LauncherRun launcher(installation(), &display);
  ASSERT_TRUE(e2e::wait_until([&] { return launcher.Ended(); })) << installation().LogText();
  EXPECT_EQ(launcher.WaitExit(), 0);

  const fs::path copy = installation().dir() / "__update__.exe";
  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation()).present; }))
      << installation().LogText();
  EXPECT_TRUE(e2e::wait_until([&] { return e2e::processes_running(copy).empty(); }));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(installation().ReadFile("karvolauncher.exe"), new_launcher);
  ExpectInstalledAndNothingElse();
  // The copy ran the update and logged under its own name.
  EXPECT_TRUE(has_file_starting(installation().dir() / "wr_log", "__update___log"));
  EXPECT_EQ(e2e::processes_running(installation().dir() / "karvolauncher.exe").size(), 1u);
}

}  // namespace
