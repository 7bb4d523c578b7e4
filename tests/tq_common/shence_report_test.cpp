// The analytics reporter against the test collector, with a real logger and server configuration.
#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/version_record.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/shence_report.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/server_json.h"
#include "support/test_server.h"

// This test program carries the launcher's version record, as the launcher does.
KARVO_VERSION_RECORD(4, 7, 0, 5);

namespace {

using test_support::fetch_json;
using test_support::TempDir;
using test_support::TestLogger;
using test_support::TestServer;
using test_support::TestServerOptions;
namespace fs = std::filesystem;

// Reads the raw bytes with no newline translation. A file that can't be opened gives an empty
// string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes the lock once per process; the descriptor is never closed, so the kernel releases the
// lock only when the process ends, after every exit handler.
bool HoldFolderLockUntilExit(const fs::path& lock_file) {
  // The initializer runs on the first call only; later calls return its stored result, even if it
  // was a failure or they name another path.
  static const bool held = [&] {
    // An flock lock belongs to the open file description, which child processes share. O_CLOEXEC
    // keeps a program started from here from holding the lock after this process ends.
    int fd = open(lock_file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // Waits until any other process that holds the lock has ended.
    return fd >= 0 && flock(fd, LOCK_EX) == 0;
  }();
  return held;
}

// The tests share the ShenceReport and ServerConfig singletons, so each test calls Init with its
// own arguments and SetUp reloads the configuration.
class ShenceReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The staging folder lies beside the test program, shared by the test cases that ctest runs
    // as parallel processes. The reporter's exit handler still writes the staging file after the
    // last test of a process, so each process holds the lock until it has ended.
    fs::path exe_dir = tq_common::other_helper::get_exe_dir();
    // A failed lock ends SetUp here, before staging_folder_ is set, and TearDown relies on that.
    ASSERT_TRUE(HoldFolderLockUntilExit(exe_dir / "shence_report_test.lock"));
    staging_folder_ = exe_dir / "shence";
    // Removes what an earlier process left behind, including a staging file written by its exit
    // handler.
    fs::remove_all(staging_folder_);

    config_dir_.Write("pin.dat", "eyJuYW1lIjoiY2hhbm5lbC03In0=");  // {"name":"channel-7"}
    // The reporter takes the login channel from this singleton: the name in pin.dat comes back as
    // karvoIB_login_channel in the start event.
    ServerConfig::Instance()->LoadFromDir("0", config_dir_.path().wstring());
  }
  void TearDown() override {
    // The path is empty when SetUp stopped early. The folder may then be in use by another
    // process, so it is left alone.
    if (!staging_folder_.empty()) fs::remove_all(staging_folder_);
  }

  static size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
  }

  TestLogger log_{L"shence_test"};
  TempDir config_dir_;
  fs::path staging_folder_;
};

// Options for a server that runs just the collector module, whose received batches are read back
// through /__events.
TestServerOptions Collector() {
  TestServerOptions options;
  options.modules = {"collector"};
  return options;
}

// The limit lies between one and two characters: "a" still leaves "machine" in place, "ab"
// replaces it.
TEST_F(ShenceReportTest, LoginIdOfTwoOrMoreCharactersReplacesTheDistinctId) {
  struct Case {
    const char* login;
    const char* expected;
  } cases[] = {{"", "machine"}, {"a", "machine"}, {"ab", "ab"}};
  for (const Case& c : cases) {
    ShenceReport::Instance()->Init("http://127.0.0.1:9/sa", 1782, "machine", c.login, "0", "1.0", false);
    EXPECT_EQ(ShenceReport::Instance()->DistinctId(), c.expected) << "login id '" << c.login << "'";
  }
}

TEST_F(ShenceReportTest, StagingFolderIsCreatedOnlyWhenMissing) {
  ShenceReport* report = ShenceReport::Instance();
  report->Init("http://127.0.0.1:9/sa", 1782, "machine", "", "0", "1.0", false);
  EXPECT_TRUE(fs::is_directory(staging_folder_));
  EXPECT_EQ(report->StagingFilePath(), (staging_folder_ / "staging_file").string());
  // Init prepares the folder but doesn't create the staging file yet.
  EXPECT_FALSE(fs::exists(report->StagingFilePath()));

  // The temporary stream closes at the end of this statement, so the text is on disk before Init
  // runs again. A second Init that recreated the folder would lose it.
  std::ofstream(staging_folder_ / "keep.txt") << "kept";
  report->Init("http://127.0.0.1:9/sa", 1782, "machine", "", "0", "1.0", false);
  EXPECT_EQ(ReadAll(staging_folder_ / "keep.txt"), "kept");
}

TEST_F(ShenceReportTest, AppVersionComesFromTheExecutableWhenNoneIsGiven) {
  ShenceReport::Instance()->Init("http://127.0.0.1:9/sa", 1782, "machine", "", "0", nullptr, false);
  EXPECT_EQ(ShenceReport::Instance()->AppVersion(), "4.7.0.5");
  ShenceReport::Instance()->Init("http://127.0.0.1:9/sa", 1782, "machine", "", "0", "9.9", false);
  EXPECT_EQ(ShenceReport::Instance()->AppVersion(), "9.9");
}

// Follows one event from ReportStart through the flush in Report to the collector, then checks
// that the log holds the start record and no error.
TEST_F(ShenceReportTest, StartReportReachesTheCollectorOnReport) {
  TestServer server(Collector());
  ShenceReport* report = ShenceReport::Instance();
  report->Init(server.Url("/sa?project=default").c_str(), 1782, "machine", "", "0", nullptr, false);
  report->ReportStart(-1);
  report->Report();

  Json::Value received = fetch_json(server, "/__events");
  // Stops the test unless exactly one batch arrived, so the indexing below reaches a real element.
  ASSERT_EQ(received["batches"].size(), 1u);
  const Json::Value& events = received["batches"][0]["events"];
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"].asString(), "karvoIB_start");
  EXPECT_EQ(events[0]["distinct_id"].asString(), "machine");
  const Json::Value& properties = events[0]["properties"];
  // The type is checked separately because asString also converts numbers: an integer -1 would
  // pass the next line. The result travels as text, whereas the internal version stays an integer.
  EXPECT_TRUE(properties["karvoIB_result"].isString());
  EXPECT_EQ(properties["karvoIB_result"].asString(), "-1");
  EXPECT_TRUE(properties["karvoIB_Internal_version"].isInt());
  EXPECT_EQ(properties["karvoIB_Internal_version"].asInt(), 1782);
  EXPECT_EQ(properties["karvoIB_login_channel"].asString(), "channel-7");
  EXPECT_EQ(properties["karvoIB_version"].asString(), "4.7.0.5");

  std::string log = log_.Text();
  EXPECT_EQ(Count(log, "[ShenceReport::Log]"), 1u) << log;
  EXPECT_EQ(Count(log, "[ INFO]"), 1u) << log;
  EXPECT_NE(log.find("] [神策]: 网吧版本启动上报\n"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "ShenceReport report error!"), 0u) << log;
}

// Covers three ways to fail: a URL refused at Init, a server that answers with an error, and a
// port where nobody listens. Each must log a single debug record.
TEST_F(ShenceReportTest, FailedFlushWritesOneDebugRecordAndKeepsTheEvents) {
  TestServer server(Collector());
  // Makes the collector answer with an error from here on, which the second URL relies on.
  fetch_json(server, "/__collector/500");
  int closed_port;
  {
    // Started only to obtain a port number; the server is gone at the end of this block, so
    // connections to that port should be refused.
    TestServer gone(Collector());
    closed_port = gone.port();
  }
  const std::string refused_url = "";  // refused by the SDK's Init
  const std::string failing[] = {refused_url, server.Url("/sa?project=default"),
                                 "http://127.0.0.1:" + std::to_string(closed_port) + "/sa"};
  for (const std::string& url : failing) {
    // Without this, an event staged for the previous URL could satisfy the check on the staging
    // file.
    fs::remove_all(staging_folder_);
    std::string before = log_.Text();
    ShenceReport* report = ShenceReport::Instance();
    report->Init(url.c_str(), 1782, "machine", "", "0", "1.0", false);
    report->ReportStart(-1);
    report->Report();
    // The log grows across the rounds, so only the part added since "before" is counted.
    std::string log = log_.Text().substr(before.size());
    EXPECT_EQ(Count(log, "[DEBUG]"), 1u) << url << "\n" << log;
    EXPECT_EQ(Count(log, "[ShenceReport::Report]"), 1u) << url;
    EXPECT_NE(log.find("] ShenceReport report error!\n"), std::string::npos) << url << "\n" << log;
    // The staging file is checked only for the URLs that Init accepts.
    if (!url.empty()) {
      std::ifstream staged(report->StagingFilePath());
      std::string line;
      EXPECT_TRUE(std::getline(staged, line) && line.find("karvoIB_start") != std::string::npos) << url;
    }
  }
  // Nothing was recorded as received, even though the server was reached with the second URL.
  EXPECT_EQ(fetch_json(server, "/__events")["batches"].size(), 0u);
}

}  // namespace
