// A first installation whose product package holds none of the listed files (all of them under a
// top folder of its own, or nothing at all): the launcher hands over to its update copy, the copy
// installs the package and starts the installed launcher, and that launcher, finding the package
// asked for again right after its install, hands over no more and starts the main client. The
// hand-over happens once: two version queries, one download of the package.
#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/update_run_fixture.h"
#include "e2e/support/update_server.h"
#include "support/temp_dir.h"
#include "support/update_copy_lock.h"

namespace {

namespace fs = std::filesystem;
using e2e::LauncherRun;
using e2e::UpdateServer;
using e2e::VirtualDisplay;

// A zip archive of the entries (name, bytes), written by the fixtures' make_zip.py.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  Json::Value spec(Json::arrayValue);
  for (const auto& [name, bytes] : entries) {
    Json::Value entry;
    entry["name"] = name;
    entry["data"] = bytes;
    spec.append(entry);
  }
  test_support::TempDir staging;
  const fs::path spec_file = staging.Write("spec.json", Json::FastWriter().write(spec));
  const fs::path out = staging / "product.zip";
  int code = -1;
  e2e::run_tool({"python3", KARVO_TEST_FIXTURES_DIR "/make_zip.py", spec_file.string(), out.string()},
                {}, &code);
  return code == 0 ? e2e::read_bytes(out) : "";
}

struct PackageCase {
  const char* name;
  const char* top_folder;  // the folder every file lies in, or null for an empty package
};

void PrintTo(const PackageCase& c, std::ostream* out) { *out << c.name; }

class PackageWithoutFilesRunTest
    : public e2e::UpdateRunFixture<::testing::TestWithParam<PackageCase>> {
 protected:
  test_support::UpdateCopyLock copies_;  // the update copy runs

  int Requests(const std::string& path) const {
    int count = 0;
    for (const std::string& requested : server_.RequestedPaths()) count += requested == path;
    return count;
  }
};

TEST_P(PackageWithoutFilesRunTest, TheHandOverHappensOnceAndTheMainClientStarts) {
  const std::string readme = "Karvo client, version 1783\n";
  const std::string level = "level one\n";
  std::vector<std::pair<std::string, std::string>> entries;
  if (GetParam().top_folder != nullptr) {
    const std::string top = GetParam().top_folder;
    entries = {{top + "/readme.txt", readme}, {top + "/data/level1.pak", level}};
  }
  const std::string package = zip_of(entries);
  ASSERT_FALSE(package.empty());
  server_.Add("product.zip", package, UpdateServer::Serve::kWhole, "ZipFiles");
  server_.Add("readme.txt", readme);
  server_.Add("data/level1.pak", level);
  server_.Start();

  VirtualDisplay display;
  LauncherRun launcher(installation_, &display);
  EXPECT_EQ(launcher.WaitExit(), 0);  // the first launcher handed over and ended

  // Without the stop the hand-overs go on and the main client never starts.
  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_main_client(installation_).present; },
                              std::chrono::seconds(30)))
      << installation_.LogText();
  Json::Value payload;
  ASSERT_NO_FATAL_FAILURE(e2e::read_main_client_payload(installation_, &payload));
  EXPECT_EQ(payload["version"].asInt(), 1782);

  const fs::path copy = installation_.dir() / "__update__.exe";
  EXPECT_TRUE(e2e::wait_until([&] { return e2e::processes_running(copy).empty(); }));
  EXPECT_TRUE(e2e::wait_until([&] { return !fs::exists(copy); })) << "the copy's file is removed";
  EXPECT_EQ(e2e::processes_running(installation_.dir() / "karvolauncher.exe").size(), 1u);
  // The first launcher and the installed one asked; the copy takes its state from its command
  // line. The copy downloaded the package once (HEAD and GET); the single files never.
  EXPECT_EQ(Requests("/kx-version/version/upgrade"), 2);
  EXPECT_EQ(Requests("/files/0/product.zip"), 2);
  EXPECT_EQ(Requests("/files/1/readme.txt"), 0);
  EXPECT_NE(installation_.LogText().find("package of the list installed, still needed"),
            std::string::npos)
      << installation_.LogText();
  EXPECT_FALSE(fs::exists(installation_.dir() / "readme.txt"));
  if (GetParam().top_folder != nullptr) {
    EXPECT_EQ(installation_.ReadFile(std::string(GetParam().top_folder) + "/readme.txt"), readme);
  }
  display.Screenshot(std::string("package_without_files_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageWithoutFilesRunTest,
                         ::testing::Values(PackageCase{"top_folder", "Karvo-1783"},
                                           PackageCase{"empty", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
