// Staging behaviour of the analytics SDK, read back from the real staging file.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "sensors_analytics/sensors_analytics.h"
#include "sensors_analytics/staging_file.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

// Init refuses an empty or a file: URL, so a well-formed http one is needed even though no test
// here depends on an upload succeeding.
constexpr char kUrl[] = "http://127.0.0.1:9/sa?project=default";

// Parses one JSON value per line. The jsoncpp stream operator throws on malformed text, so a
// damaged or blank line ends the test instead of being skipped.
std::vector<Json::Value> ReadLines(const std::string& path) {
  std::vector<Json::Value> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value value;
    std::istringstream stream(line);
    stream >> value;
    events.push_back(value);
  }
  return events;
}

// Numbers the events from 0 in each call, so that a test can tell by n which of them were kept.
void TrackNumbered(int count) {
  for (int i = 0; i < count; ++i) {
    sensors_analytics::PropertiesNode properties;
    properties.SetNumber("n", i);
    sensors_analytics::Track("numbered", properties);
  }
}

TEST(SdkStaging, TrackedEventIsATrackRecordWithTypedProperties) {
  TempDir dir;
  std::string file = (dir / "staging_file").string();
  ASSERT_TRUE(sensors_analytics::Init(file, kUrl, "device-1", false, 32));
  sensors_analytics::PropertiesNode properties;
  // The value looks like a number but is set as a string. The checks below require the type to
  // follow the setter, not the text.
  properties.SetString("karvoIB_result", "-1");
  properties.SetNumber("karvoIB_Internal_version", 1782);
  sensors_analytics::Track("karvoIB_start", properties);
  // No Flush comes before this, so the event must still be in the file after the SDK has shut
  // down.
  sensors_analytics::Shutdown();

  std::vector<Json::Value> events = ReadLines(file);
  ASSERT_EQ(events.size(), 1u);
  const Json::Value& event = events[0];
  EXPECT_EQ(event["type"].asString(), "track");
  EXPECT_EQ(event["event"].asString(), "karvoIB_start");
  EXPECT_EQ(event["distinct_id"].asString(), "device-1");
  EXPECT_TRUE(event["time"].isIntegral());
  // The bound separates milliseconds from seconds: a present-day Unix time in seconds is near 1.7
  // thousand million and would fail.
  EXPECT_GT(event["time"].asInt64(), 1600000000000LL);
  EXPECT_TRUE(event["properties"]["karvoIB_result"].isString());
  EXPECT_TRUE(event["properties"]["karvoIB_Internal_version"].isInt());
  EXPECT_EQ(event["properties"]["karvoIB_Internal_version"].asInt(), 1782);
  EXPECT_EQ(event["properties"]["$lib"].asString(), "cpp");
  EXPECT_FALSE(event["properties"]["$is_login_id"].asBool());
}

TEST(SdkStaging, KeepsAtMostTheGivenNumberDroppingTheOldest) {
  TempDir dir;
  std::string file = (dir / "staging_file").string();
  ASSERT_TRUE(sensors_analytics::Init(file, kUrl, "device-1", false, 3));
  // With a limit of 3, the events 0 to 4 leave 2, 3 and 4. The file is read before Shutdown, so
  // the limit must already hold on disk while the SDK runs.
  TrackNumbered(5);
  std::vector<Json::Value> events = ReadLines(file);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["properties"]["n"].asInt(), 2);
  EXPECT_EQ(events[2]["properties"]["n"].asInt(), 4);
  sensors_analytics::Shutdown();
}

TEST(SdkStaging, EventsSurviveARestart) {
  TempDir dir;
  std::string file = (dir / "staging_file").string();
  ASSERT_TRUE(sensors_analytics::Init(file, kUrl, "device-1", false, 32));
  TrackNumbered(2);
  sensors_analytics::Shutdown();
  // The second Init must take over the two staged lines: 2 + 1 gives 3, while starting with an
  // empty file would leave 1.
  ASSERT_TRUE(sensors_analytics::Init(file, kUrl, "device-1", false, 32));
  TrackNumbered(1);
  sensors_analytics::Shutdown();
  EXPECT_EQ(ReadLines(file).size(), 3u);
}

TEST(SdkStaging, DamagedLinesAreDroppedAndTheRestKept) {
  TempDir dir;
  std::string good = R"({"type":"track","event":"kept","properties":{}})";
  // Five lines: a good event, plain text, valid JSON that is not an object, a good event, and an
  // object cut off in the middle as by an interrupted write. Only the two objects may be loaded.
  std::filesystem::path file = dir.Write("staging_file", good + "\nnot json at all\n[1,2]\n" + good +
                                                              "\n{\"type\":\"track\",\"ev");
  std::deque<Json::Value> events = sensors_analytics::LoadStagedEvents(file.string());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["event"].asString(), "kept");

  ASSERT_TRUE(sensors_analytics::Init(file.string(), kUrl, "device-1", false, 32));
  // Tracking one more event must also rid the file of the damaged lines: two kept plus one new
  // make 3, and ReadLines would throw on a bad line left behind.
  TrackNumbered(1);
  sensors_analytics::Shutdown();
  EXPECT_EQ(ReadLines(file.string()).size(), 3u);
}

TEST(SdkStaging, RefusedValuesLeaveTheSdkUnusable) {
  TempDir dir;
  std::string file = (dir / "staging_file").string();
  // Each case spoils one argument: no file, no URL, a scheme other than http, no id, and a limit
  // of zero.
  struct Case {
    std::string file, url, id;
    int max;
  } cases[] = {
      {"", kUrl, "id", 32},
      {file, "", "id", 32},
      {file, "file:///etc/passwd", "id", 32},
      {file, kUrl, "", 32},
      {file, kUrl, "id", 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(sensors_analytics::Init(c.file, c.url, c.id, false, c.max)) << c.url << " " << c.max;
    // Tracking after a refused Init must do no harm, and the flush must report failure rather than
    // an empty success.
    TrackNumbered(1);
    EXPECT_FALSE(sensors_analytics::Flush());
  }
  // Four of the cases name this file, and neither Init nor Track may have created it.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
