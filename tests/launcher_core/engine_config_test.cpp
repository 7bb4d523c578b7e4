// The engine object: start configuration, reset, request headers, user token, failure report.
#include "launcher_core/launcher_core.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/profile_ini.h"
#include "support/temp_dir.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"

namespace fs = std::filesystem;
using test_support::TempDir;

namespace {

// The start configuration as the application writes it (indented).
std::string application_config(const std::string& third_party_path) {
  Json::Value config;
  config["version"] = 1782;
  config["product_id"] = 3;
  config["channel_id"] = 3;
  config["product_type"] = "0";
  config["app_id"] = tq_common::constants::default_app_id;
  config["busi_type"] = tq_common::constants::default_busi_type;
  config["base_channel"] = "znlx666_1karvo";
  // The key is spelled this way on purpose of the format: the engine reads launcher_exe_name from
  // exactly this key, so correcting the spelling here would leave that member empty.
  config["znlauncer_exe"] = "karvolauncher.exe";
  config["third_party_path"] = third_party_path;
  return config.toStyledString();
}

std::wstring wide(const fs::path& path) {
  return tq_common::other_helper::ansi_to_wide(path.string().c_str());
}

// Every line of a header text, each of which must end in CR LF.
std::vector<std::string> crlf_lines(const std::string& text) {
  // Cuts at each CR LF and steps over its two characters: in "a:1\r\nb:2\r\n" the ends are found
  // at 3 and 8, begin moves to 5 and then 10, the text's size, and two lines result. An empty text
  // gives no lines.
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) {
      // ADD_FAILURE is used because a fatal ASSERT cannot stand in a function that returns a
      // value. The unfinished rest is left out of the result, so a caller's line count comes out
      // short as well.
      ADD_FAILURE() << "line without CR LF at the end: " << text.substr(begin);
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

// Checks the members that the start configuration can set. It serves both for a newly built engine
// and for one whose configuration named nothing usable, so a new configurable member belongs here
// too.
void expect_defaults(const LauncherCoreWrapper& engine) {
  EXPECT_EQ(engine.version, 0);
  EXPECT_EQ(engine.product_id, 0);
  EXPECT_EQ(engine.channel_id, 0);
  EXPECT_EQ(engine.retry_times, 0);
  EXPECT_EQ(engine.product_type, "");
  EXPECT_EQ(engine.app_id, "");
  EXPECT_EQ(engine.busi_type, "");
  EXPECT_EQ(engine.base_channel, "");
  EXPECT_EQ(engine.launcher_exe_name, L"");
  EXPECT_EQ(engine.third_party_path, L"");
}

// GoogleTest builds a new fixture for each test, so folders and engine start fresh. The engine is
// declared last and is therefore destroyed first, while both temporary folders still exist.
class EngineConfigTest : public ::testing::Test {
 protected:
  std::wstring Dir() const { return wide(install.path()); }
  std::wstring ConfigIni() const { return Dir() + L"/config/config.ini"; }

  TempDir install;
  TempDir appdata;
  LauncherCoreWrapper engine;
};

TEST_F(EngineConfigTest, ReadsTheApplicationsStartConfigurationAndPreparesTheFolders) {
  // The leftover has to exist before the call; otherwise the later check that it is gone would
  // prove nothing.
  install.Write("__update__.exe", "leftover copy");
  // This folder is only named, not made, and lies outside the installation, so finding it
  // afterwards shows that the engine created it from third_party_path.
  const fs::path module_dir = appdata / "karvo_cef";

  ASSERT_TRUE(engine.InitConfigInDir(application_config(module_dir.string()).c_str(), Dir()));

  EXPECT_EQ(engine.version, 1782);
  EXPECT_EQ(engine.product_id, 3);
  EXPECT_EQ(engine.channel_id, 3);
  EXPECT_EQ(engine.product_type, "0");
  EXPECT_EQ(engine.app_id, tq_common::constants::default_app_id);
  EXPECT_EQ(engine.busi_type, tq_common::constants::default_busi_type);
  EXPECT_EQ(engine.base_channel, "znlx666_1karvo");
  EXPECT_EQ(engine.retry_times, 0);
  EXPECT_EQ(engine.launcher_exe_name, L"karvolauncher.exe");
  EXPECT_EQ(engine.third_party_path, wide(module_dir));

  EXPECT_EQ(engine.exe_dir, Dir());
  // update_dir ends in a slash while exe_dir does not; code that appends a file name to either
  // depends on this difference.
  EXPECT_EQ(engine.update_dir, Dir() + L"/update/");
  EXPECT_EQ(engine.config_ini_path, ConfigIni());
  EXPECT_EQ(engine.update_exe_path, Dir() + L"/__update__.exe");
  // The expected name is asked of get_exe_name, not taken from the configured znlauncer_exe, which
  // goes to launcher_exe_name alone.
  EXPECT_EQ(engine.exe_path, Dir() + L"/" + tq_common::other_helper::get_exe_name());

  EXPECT_TRUE(fs::is_directory(install / "config"));
  EXPECT_TRUE(fs::is_directory(install / "update"));
  EXPECT_TRUE(fs::is_directory(module_dir));
  EXPECT_FALSE(fs::exists(install / "__update__.exe"));

  // What the configuration does not name stays as constructed.
  EXPECT_EQ(engine.is_gray_update, 0);
  EXPECT_EQ(engine.last_event, -1);
  EXPECT_TRUE(engine.update_list.empty());
}

TEST_F(EngineConfigTest, AnEmptyObjectGivesDefaultsAndStillDerivesThePaths) {
  ASSERT_TRUE(engine.InitConfigInDir("{}", Dir()));
  expect_defaults(engine);
  EXPECT_EQ(engine.config_ini_path, ConfigIni());
  EXPECT_TRUE(fs::is_directory(install / "config"));
  EXPECT_TRUE(fs::is_directory(install / "update"));
  // No module folder: nothing but the two folders was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(install.path()), fs::directory_iterator()), 2);
}

// A key of another JSON type than its member's counts as absent; a root that is JSON but no
// object configures nothing and still succeeds.
TEST_F(EngineConfigTest, ValuesOfTheWrongTypeCountAsAbsent) {
  // The first text gives every key a value of a wrong type. The second has numbers that do not fit
  // an int: 1782.5 has a fraction and must not be cut to 1782, and 4294967296 is 2^32. The last
  // four are valid JSON whose root is no object.
  const char* const texts[] = {
      R"({"version": "1782", "product_id": [3], "channel_id": {"a": 1}, "product_type": 0,
          "app_id": true, "busi_type": ["x"], "base_channel": null, "retry_times": "2",
          "znlauncer_exe": 5, "third_party_path": {"path": "/x"}})",
      R"({"version": 1782.5, "product_id": 4294967296, "retry_times": false})",
      "[1, 2]",
      "\"text\"",
      "17",
      "null",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // A new engine for each text keeps one round's values from hiding or faking the result of the
    // next.
    LauncherCoreWrapper fresh;
    EXPECT_TRUE(fresh.InitConfigInDir(text, Dir()));
    expect_defaults(fresh);
    EXPECT_EQ(fresh.config_ini_path, ConfigIni());
  }
}

TEST_F(EngineConfigTest, CommentsAreAllowed) {
  // The line break ends the // comment; without it the whole object would belong to the comment
  // and nothing would be left to parse.
  ASSERT_TRUE(engine.InitConfigInDir("// start\n{\"version\": 7 /* local */}", Dir()));
  EXPECT_EQ(engine.version, 7);
}

TEST_F(EngineConfigTest, TextThatIsNotJsonChangesNothing) {
  TempDir first;
  // The first, good configuration uses another folder, so the checks below can tell kept values
  // from defaults and the old exe_dir from Dir().
  ASSERT_TRUE(engine.InitConfigInDir(application_config("").c_str(), wide(first.path())));
  install.Write("__update__.exe", "leftover copy");
  const fs::path module_dir = appdata / "karvo_cef";

  // Nesting past the JSON reader's limit makes it throw; that is no JSON either.
  const std::string deep = std::string(5000, '[');
  for (const char* text :
       {"", "{", "{\"version\": 5", "not json", "<html><body>500</body></html>", deep.c_str()}) {
    // The trace is cut to 40 characters so that the text of 5000 brackets does not flood a failure
    // message.
    SCOPED_TRACE(std::string(text).substr(0, 40));
    EXPECT_FALSE(engine.InitConfigInDir(text, Dir()));
    EXPECT_EQ(engine.version, 1782);
    EXPECT_EQ(engine.base_channel, "znlx666_1karvo");
    EXPECT_EQ(engine.exe_dir, wide(first.path()));
    EXPECT_FALSE(fs::exists(install / "config"));
    EXPECT_FALSE(fs::exists(install / "update"));
    EXPECT_TRUE(fs::exists(install / "__update__.exe"));
  }
  // Null is tried outside the loop because the trace there builds a std::string from the text,
  // which a null pointer does not allow.
  EXPECT_FALSE(engine.InitConfigInDir(nullptr, Dir()));
  EXPECT_FALSE(fs::exists(module_dir));
}

TEST_F(EngineConfigTest, ExistingFoldersAreKept) {
  install.Write("config/config.ini", "[Install]\nflag=1\n");
  install.Write("update/part.bin", "downloaded");
  ASSERT_TRUE(engine.InitConfigInDir("{}", Dir()));
  EXPECT_EQ(tq_common::other_helper::read_file_content((Dir() + L"/update/part.bin").c_str()),
            "downloaded");
  // The fallback is 0, so reading 1 shows that the old config.ini survived and is still found at
  // the derived path.
  EXPECT_EQ(platform::GetPrivateProfileIntW(L"Install", L"flag", 0, ConfigIni().c_str()), 1u);
}

// Folders that cannot be made (a file stands where a folder should be) are no exception.
TEST_F(EngineConfigTest, FoldersThatCannotBeMadeAreNoFailure) {
  // A plain file named config blocks that folder, and one named blocked stands in for the parent
  // of the module folder. The update folder has nothing in its way and must still be made.
  install.Write("config", "a file");
  install.Write("blocked", "a file");
  const std::string config = application_config((install / "blocked" / "karvo_cef").string());
  EXPECT_TRUE(engine.InitConfigInDir(config.c_str(), Dir()));
  EXPECT_EQ(engine.version, 1782);
  EXPECT_TRUE(fs::is_regular_file(install / "config"));
  EXPECT_TRUE(fs::is_directory(install / "update"));
  // No config.ini can exist below a plain file, so reading the token has to cope with a missing
  // file and give an empty text.
  EXPECT_EQ(engine.GetUserToken(), "");
}

TEST_F(EngineConfigTest, ResetInterruptsAndJoinsARunningWorker) {
  ASSERT_TRUE(engine.InitConfigInDir("{}", Dir()));
  std::atomic<bool> started(false);
  std::atomic<bool> interrupted(false);
  engine.update_thread = boost::make_shared<boost::thread>([&started, &interrupted] {
    started = true;
    try {
      // A Boost interruption takes effect only at interruption points, and this sleep is one. A
      // loop without such a point would never end, and the join in Reset would wait forever.
      for (;;) boost::this_thread::sleep(boost::posix_time::milliseconds(10));
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  while (!started) boost::this_thread::sleep(boost::posix_time::milliseconds(1));

  engine.token = "t";
  engine.last_event = 1000;
  engine.total_bytes = 10;
  engine.done_bytes = 5;
  engine.last_report = "scene[6]code[6]desc[]";
  engine.update_list.push_back(UpdateEntry());
  engine.third_party_files.push_back(UpdateEntry());
  engine.update_content = "content";
  engine.xml_url = "http://127.0.0.1/list.xml";
  // The second pointer keeps the thread object at hand, so the test can see both that Reset joined
  // it and that update_thread still refers to the same object.
  const boost::shared_ptr<boost::thread> worker = engine.update_thread;

  engine.Reset();

  EXPECT_TRUE(interrupted);
  EXPECT_FALSE(worker->joinable());
  EXPECT_EQ(engine.update_thread, worker);
  EXPECT_EQ(engine.token, "");
  EXPECT_EQ(engine.last_event, -1);
  EXPECT_EQ(engine.total_bytes, 0);
  EXPECT_EQ(engine.done_bytes, 0);
  EXPECT_EQ(engine.last_report, "");
  EXPECT_TRUE(engine.update_list.empty());
  // Reset clears the state of a run but leaves these three members alone; the values set above
  // must come through unchanged.
  EXPECT_EQ(engine.third_party_files.size(), 1u);
  EXPECT_EQ(engine.update_content, "content");
  EXPECT_EQ(engine.xml_url, "http://127.0.0.1/list.xml");
}

TEST_F(EngineConfigTest, ResetWithoutWorkerOnlyClearsTheMembers) {
  engine.last_report = "scene[5]code[5]desc[]";
  engine.Reset();
  EXPECT_EQ(engine.last_report, "");
  EXPECT_FALSE(engine.update_thread);

  // A worker that has ended is joined without an interruption.
  std::atomic<bool> interrupted(false);
  engine.update_thread = boost::make_shared<boost::thread>([&interrupted] {
    try {
      boost::this_thread::interruption_point();
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // After this join the pointer is set but its thread is no longer joinable, a third state for
  // Reset besides no thread and a running one.
  engine.update_thread->join();
  engine.Reset();
  EXPECT_FALSE(interrupted);
}

TEST_F(EngineConfigTest, VersionHeaderIsTheSignHeaderThenVersionAndPlatform) {
  ASSERT_TRUE(engine.InitConfigInDir(application_config("").c_str(), Dir()));
  const std::vector<std::string> lines = crlf_lines(engine.GetVersionHeader());
  // Fatal, because the checks below index the lines and would read past the end of a shorter
  // vector.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "reqChannel:3");
  EXPECT_EQ(lines[1], "appId:" + tq_common::constants::default_app_id);
  EXPECT_EQ(lines[2], "busiType:" + tq_common::constants::default_busi_type);
  // The values of timeStamp and sign are not fixed, so only the start of the line is compared:
  // rfind with position 0 can match nowhere else.
  EXPECT_EQ(lines[3].rfind("timeStamp:", 0), 0u);
  EXPECT_EQ(lines[4].rfind("sign:", 0), 0u);
  EXPECT_EQ(lines[5], "version:1782");
  EXPECT_EQ(lines[6], "platform:3");
}

// The scrambled [User] UserInfo record: {"userInfo": "<JSON text with a token>"}.
TEST_F(EngineConfigTest, UserTokenComesFromTheScrambledUserRecord) {
  ASSERT_TRUE(engine.InitConfigInDir("{}", Dir()));
  const std::string& key = tq_common::constants::user_info_key;
  auto scramble = [&key](const std::string& text) {
    return tq_common::other_helper::rc4_hex_encrypt(text.data(), static_cast<int>(text.size()),
                                                    key.data(), static_cast<int>(key.size()));
  };
  struct Case {
    const char* what;
    std::string stored;  // "" leaves the key absent
    std::string token;
  };
  const Case cases[] = {
      {"token", scramble(R"({"userInfo": "{\"token\": \"tk-42\", \"id\": 1}"})"), "tk-42"},
      {"absent", "", ""},
      {"not hex", "zz", ""},
      {"not JSON", scramble("plain words"), ""},
      {"no userInfo", scramble(R"({"other": 1})"), ""},
      {"null userInfo", scramble(R"({"userInfo": null})"), ""},
      {"userInfo not JSON", scramble(R"({"userInfo": "{token"})"), ""},
      // The token read before the reader gave up is not taken.
      {"userInfo cut short", scramble(R"({"userInfo": "{\"token\": \"tk-1\""})"), ""},
      {"userInfo broken after the token",
       scramble(R"({"userInfo": "{\"token\": \"tk-2\", oops}"})"), ""},
      {"no token", scramble(R"({"userInfo": "{\"id\": 1}"})"), ""},
      {"null token", scramble(R"({"userInfo": "{\"token\": null}"})"), ""},
      {"userInfo an object", scramble(R"({"userInfo": {"token": "x"}})"), ""},
      {"userInfo a number", scramble(R"({"userInfo": 5})"), ""},
      {"token an object", scramble(R"({"userInfo": "{\"token\": {}}"})"), ""},
      {"record an array", scramble(R"([1])"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::WritePrivateProfileStringW(
        L"User", L"UserInfo", c.stored.empty() ? nullptr : tq_common::other_helper::utf8_to_wide(c.stored).c_str(),
        ConfigIni().c_str());
    EXPECT_EQ(engine.GetUserToken(), c.token);
    const std::string header = engine.GetTokenHeader();
    const std::string last_line = header.substr(header.rfind("\r\n") + 2);
    EXPECT_EQ(last_line, "token:" + c.token);
    EXPECT_EQ(engine.token, "");
  }
}

TEST_F(EngineConfigTest, TokenHeaderPrefersTheTokenMember) {
  ASSERT_TRUE(engine.InitConfigInDir("{}", Dir()));
  engine.token = "member-token";
  const std::string header = engine.GetTokenHeader();
  // The configuration is "{}", which leaves channel_id at 0, yet the header says 3: this value
  // does not follow channel_id.
  EXPECT_EQ(header.rfind("reqChannel:3\r\n", 0), 0u);
  EXPECT_EQ(header.substr(header.rfind("\r\n") + 2), "token:member-token");
}

TEST_F(EngineConfigTest, ReportFailureKeepsTheErrorScenesOnly) {
  for (int scene : {5, 6, 7, 8, 9, 1001}) {
    engine.last_report.clear();
    // Scene and code differ by one, so swapped arguments would show: scene 5 must give
    // "scene[5]code[6]desc[why]". Clearing the report first keeps an earlier text from passing.
    engine.ReportFailure(scene, scene + 1, "why");
    EXPECT_EQ(engine.last_report, "scene[" + std::to_string(scene) + "]code[" +
                                      std::to_string(scene + 1) + "]desc[why]");
  }
  // Sets a known report that the ignored scenes below must neither replace nor clear.
  engine.ReportFailure(6, 6, "");
  for (int scene : {-1, 0, 1, 3, 4, 10, 1000, 1003}) {
    engine.ReportFailure(scene, scene, "other");
    EXPECT_EQ(engine.last_report, "scene[6]code[6]desc[]") << scene;
  }
  // A null description is written like an empty one, and a negative code keeps its sign.
  engine.ReportFailure(1001, -999, nullptr);
  EXPECT_EQ(engine.last_report, "scene[1001]code[-999]desc[]");
}

// The engine is looked at without any InitConfigInDir call, so these values come from the
// constructor alone. last_event starts at -1, the value Reset also restores, while the byte
// counters start at 0.
TEST_F(EngineConfigTest, ConstructedState) {
  expect_defaults(engine);
  EXPECT_EQ(engine.is_gray_update, 0);
  EXPECT_EQ(engine.total_bytes, 0);
  EXPECT_EQ(engine.done_bytes, 0);
  EXPECT_EQ(engine.last_event, -1);
  EXPECT_EQ(engine.exe_dir, L"");
  EXPECT_FALSE(engine.HasThirdPartyPath());
  EXPECT_FALSE(engine.update_thread);
  // The base virtual operations.
  EXPECT_EQ(engine.GetRenameLaunchArgs(), L"");
  EXPECT_FALSE(engine.LaunchMainExe());
}

}  // namespace
