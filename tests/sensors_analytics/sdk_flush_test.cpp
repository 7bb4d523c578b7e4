// Flush of the analytics SDK against the test collector.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "sensors_analytics/sensors_analytics.h"
#include "support/temp_dir.h"
#include "support/server_json.h"
#include "support/test_server.h"

namespace {

using test_support::fetch_json;
using test_support::TempDir;
using test_support::TestServer;
using test_support::TestServerOptions;

// The collector module supplies the upload path /sa used below, /__events to read back what was
// received, and /__collector/<status> to choose the answer to later uploads.
TestServerOptions CollectorOptions() {
  TestServerOptions options;
  options.modules = {"collector"};
  return options;
}

// Counts staged events, relying on the file holding one event per line. A file that cannot be
// opened gives 0 just like an empty one, so a zero alone does not show that the file exists.
size_t StagedLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The non-ASCII text and the negative number have to come through the staging file and the
// compressed form upload unchanged.
void TrackOne(const std::string& name) {
  sensors_analytics::PropertiesNode properties;
  properties.SetString("text", "值");
  properties.SetNumber("number", -7);
  sensors_analytics::Track(name, properties);
}

TEST(SdkFlush, PostsTheCollectorFormAndClearsWhatWasSent) {
  TestServer server(CollectorOptions());
  TempDir dir;
  std::filesystem::path file = dir / "staging_file";
  // The fourth argument comes back as $is_login_id in the checks below. The limit of 32 is well
  // above the two events, so none is dropped before the flush.
  ASSERT_TRUE(sensors_analytics::Init(file.string(), server.Url("/sa?project=default"), "device-9",
                                      true, 32));
  TrackOne("first");
  TrackOne("second");
  ASSERT_TRUE(sensors_analytics::Flush());
  // The file is read before Shutdown, so the flush itself must have removed the sent events from
  // disk.
  EXPECT_EQ(StagedLines(file), 0u);

  Json::Value received = fetch_json(server, "/__events");
  EXPECT_EQ(received["errors"].size(), 0u);
  // Both events must travel in one batch and in tracking order. This is an ASSERT because the
  // lookups below index into the batch.
  ASSERT_EQ(received["batches"].size(), 1u);
  const Json::Value& batch = received["batches"][0];
  EXPECT_EQ(batch["project"].asString(), "default");
  EXPECT_EQ(batch["gzip"].asString(), "1");
  EXPECT_EQ(batch["content_type"].asString(), "application/x-www-form-urlencoded");
  ASSERT_EQ(batch["events"].size(), 2u);
  EXPECT_EQ(batch["events"][0]["event"].asString(), "first");
  EXPECT_EQ(batch["events"][1]["event"].asString(), "second");
  EXPECT_EQ(batch["events"][0]["distinct_id"].asString(), "device-9");
  EXPECT_EQ(batch["events"][0]["properties"]["text"].asString(), "值");
  EXPECT_EQ(batch["events"][0]["properties"]["number"].asInt(), -7);
  EXPECT_TRUE(batch["events"][0]["properties"]["$is_login_id"].asBool());

  // Nothing staged: a flush sends nothing and succeeds.
  EXPECT_TRUE(sensors_analytics::Flush());
  // The collector's record adds up over the test, so a count that is still 1 shows that the second
  // flush posted nothing.
  EXPECT_EQ(fetch_json(server, "/__events")["batches"].size(), 1u);
  sensors_analytics::Shutdown();
}

TEST(SdkFlush, FailedSendsKeepTheEventsForTheNextFlush) {
  TestServer server(CollectorOptions());
  TempDir dir;
  std::filesystem::path file = dir / "staging_file";
  ASSERT_TRUE(sensors_analytics::Init(file.string(), server.Url("/sa?project=default"), "d", false, 32));
  TrackOne("kept");

  // From here the collector answers uploads with 500, which the SDK must treat as not delivered.
  fetch_json(server, "/__collector/500");
  EXPECT_FALSE(sensors_analytics::Flush());
  EXPECT_EQ(StagedLines(file), 1u);

  fetch_json(server, "/__collector/200");
  EXPECT_TRUE(sensors_analytics::Flush());
  EXPECT_EQ(StagedLines(file), 0u);
  // Two uploads were tried but one batch is recorded: the one answered with 500 does not count,
  // and the event arrives once.
  EXPECT_EQ(fetch_json(server, "/__events")["batches"].size(), 1u);
  sensors_analytics::Shutdown();
}

TEST(SdkFlush, ACollectorThatDoesNotAnswerKeepsTheEvents) {
  TempDir dir;
  std::filesystem::path file = dir / "staging_file";
  int closed_port;
  {
    // A server is started only to learn a port number. It stops at the end of this scope, so
    // nothing of this test listens there when Flush connects.
    TestServer gone(CollectorOptions());
    closed_port = gone.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/sa?project=default";
  ASSERT_TRUE(sensors_analytics::Init(file.string(), url, "d", false, 32));
  TrackOne("kept");
  EXPECT_FALSE(sensors_analytics::Flush());
  EXPECT_EQ(StagedLines(file), 1u);
  sensors_analytics::Shutdown();
}

}  // namespace
