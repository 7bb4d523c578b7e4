// The version query against a real local version server (the development configuration's fixed
// ports) and a real file server for the update lists.
#include "launcher_core/launcher_core.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "build_config.h"
#include "platform/profile_ini.h"
#include "support/dev_port_lock.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "support/version_reply.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::TestServer;
using test_support::TestServerOptions;
using test_support::TlsCert;

namespace {

const int kTest1Port = test_support::test1_port();  // LaunchMode 1 of the development configuration
const int kTest2Port = test_support::test2_port();  // LaunchMode 2
// Starts with a slash, as the server records paths. The log check in
// NoAnswerWithinFiveSecondsGivesFive skips that slash, because the base address there brings its
// own.
const char kVersionPath[] = "/kx-version/version/upgrade";
// Expected word for word in update_content when the list address comes from the ini file.
const char kLocalListText[] = "正式服本地测试升级";
// Expected word for word in update_content when the engine compares the files without being asked
// to by the server.
const char kAutoCheckText[] =
    "检测到本地文件需要升级，系统已自动为您升级， 完成后将重启客户端。";
// An array and not a pointer, so sizeof less the closing zero gives the listed size: 20 - 1 = 19.
const char kListed[] = "listed file content";

std::wstring wide(const fs::path& path) {
  return tq_common::other_helper::ansi_to_wide(path.string().c_str());
}

// The version 1782 is also written out in expected_flag, in the header checks and in the replies
// of the tests, so a change here has to be made there too.
std::string start_config() {
  Json::Value config;
  config["version"] = 1782;
  config["product_id"] = 3;
  config["channel_id"] = 3;
  config["product_type"] = "0";
  config["base_channel"] = "znlx666_1karvo";
  config["znlauncer_exe"] = "karvolauncher.exe";
  config["third_party_path"] = "";
  return config.toStyledString();
}

// The flag is the MD5 of the marker, an underscore and the local version, so it stops matching
// once the version changes.
std::string expected_flag() {
  const std::string marked = std::string(build_config::kFLAG_MARKER) + "_1782";
  return tq_common::other_helper::get_string_md5(marked.c_str());
}

// A null ret_data would still be written, as "retData": null; a reply without that member has to
// be spelled out by the caller.
std::string reply(const Json::Value& ret_data) {
  Json::Value root;
  root["retCode"] = 0;
  root["retData"] = ret_data;
  return root.toStyledString();
}

// An installation folder with its client.ini (LaunchMode) and the engine configured on it.
class Installation {
 public:
  // Mode 0 writes no client.ini, which gives the production configuration. ServerConfig is shared
  // by the whole process, so it is loaded anew before the engine is configured and later
  // Installations replace it. EXPECT is used because ASSERT cannot stand in a constructor.
  explicit Installation(int launch_mode) {
    if (launch_mode != 0) {
      dir.Write("client.ini", "[General]\nLaunchMode=" + std::to_string(launch_mode) + "\n");
    }
    ServerConfig::Instance()->LoadFromDir("0", wide(dir.path()));
    EXPECT_TRUE(engine.InitConfigInDir(start_config().c_str(), wide(dir.path())));
  }
  std::wstring Ini() const { return engine.config_ini_path; }
  // Writes straight into the engine's own ini file, as if an earlier run had left the value there.
  void SetIni(const wchar_t* section, const wchar_t* key, const std::string& value) {
    platform::WritePrivateProfileStringW(
        section, key, tq_common::other_helper::utf8_to_wide(value).c_str(), Ini().c_str());
  }
  // A missing key and an empty value both give "", so checks through this cannot tell them apart.
  std::string GetIni(const wchar_t* section, const wchar_t* key) const {
    return tq_common::other_helper::wide_to_utf8(
        platform::GetPrivateProfileStringW(section, key, L"", Ini().c_str()));
  }

  // Declared before the engine, so the folder outlives it when the two are destroyed.
  TempDir dir;
  LauncherCoreWrapper engine;
};

// Two servers take part: the version server on a fixed port, which a test starts itself when it
// wants one, and the file server here, which holds the update list and the one file it names.
class VersionQueryTest : public ::testing::Test {
 protected:
  // The list names the file server's address, so that server is started here already, while the
  // list is being written.
  VersionQueryTest() {
    lists.Write("files/data/a.bin", kListed);
    const std::string md5 = tq_common::other_helper::get_string_md5(kListed);
    lists.Write("list.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Files><Product><File>"
                "<N>data/a.bin</N><M>" + md5 + "</M><L>" + std::to_string(sizeof kListed - 1) +
                "</L><URL>" + file_server().Url("/files/data/a.bin") + "</URL></File>"
                "</Product></Files>\n");
  }

  // Started at the first call and then kept, so the addresses already written into lists stay
  // valid.
  TestServer& file_server() {
    if (!files_) {
      TestServerOptions options;
      options.root = lists.path().string();
      files_ = std::make_unique<TestServer>(options);
    }
    return *files_;
  }
  std::string ListUrl() { return file_server().Url("/list.xml"); }
  // Counts fetches of list.xml since the last ClearRequests; other files, such as empty.xml, are
  // not counted.
  int ListRequests() {
    int count = 0;
    for (const Json::Value& record : file_server().Requests()) count += record["path"] == "/list.xml";
    return count;
  }

  // The port cannot be left to chance, since the engine takes the server's address from the
  // built-in configuration.
  static TestServerOptions VersionServerOptions(int port, TlsCert tls = TlsCert::kNone) {
    TestServerOptions options;
    options.modules = {"version_server"};
    options.port = port;
    options.tls = tls;
    return options;
  }
  // Keeps the requests for the version path and passes over anything else the server was asked.
  static std::vector<Json::Value> VersionRequests(const TestServer& server) {
    std::vector<Json::Value> found;
    for (const Json::Value& record : server.Requests()) {
      if (record["path"] == kVersionPath) found.push_back(record);
    }
    return found;
  }

  // Declared first and so released last, after the file server below has gone.
  test_support::DevPortLock port_lock;  // held for the whole test
  test_support::TestLogger logger;
  TempDir lists;

 private:
  std::unique_ptr<TestServer> files_;
};

// The local copy of the listed file: current, different, or absent.
enum class Local { kCurrent, kDifferent };

// "older content" differs from the listed text in both length and digest, 13 bytes against 19.
void write_local(const Installation& install, Local local) {
  install.dir.Write("data/a.bin", local == Local::kCurrent ? kListed : "older content");
}

TEST_F(VersionQueryTest, SendsTheChannelAndTheVersionHeaderLines) {
  TestServer server(VersionServerOptions(kTest1Port));
  // An empty retData names no version and no list, so the query ends without an update.
  test_support::set_version_reply(server, reply(Json::Value(Json::objectValue)));
  Installation install(1);

  EXPECT_EQ(install.engine.CheckUpdate(), kUpdateNone);

  const std::vector<Json::Value> requests = VersionRequests(server);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["query"], "channel=znlx666_1karvo");
  std::vector<std::string> lines;
  for (const Json::Value& line : requests[0]["header_lines"]) lines.push_back(line.asString());
  // The HTTP client may send lines of its own, so the expected block is looked for from its first
  // line on.
  size_t first = 0;
  while (first < lines.size() && lines[first] != "reqChannel:3") ++first;
  // Makes sure that index first + 6 exists. If the line was not found, first equals the size and
  // this fails as well.
  ASSERT_LE(first + 7, lines.size()) << "no reqChannel line followed by six more";
  EXPECT_EQ(lines[first + 1], "appId:" + tq_common::constants::default_app_id);
  EXPECT_EQ(lines[first + 2], "busiType:" + tq_common::constants::default_busi_type);
  // The time and the signature change from one request to the next, so just the start of these
  // lines is compared.
  EXPECT_EQ(lines[first + 3].rfind("timeStamp:", 0), 0u);
  EXPECT_EQ(lines[first + 4].rfind("sign:", 0), 0u);
  EXPECT_EQ(lines[first + 5], "version:1782");
  EXPECT_EQ(lines[first + 6], "platform:3");
}

// The internet-café edition without a café code still sends its pingCode line, empty.
TEST_F(VersionQueryTest, SendsAnEmptyPingCodeLine) {
  TestServer server(VersionServerOptions(kTest1Port));
  test_support::set_version_reply(server, reply(Json::Value(Json::objectValue)));
  Installation install(1);
  // A precondition: with a code configured the line would not be empty.
  ASSERT_EQ(ServerConfig::Instance()->netBarCode, "");
  // Changed after the engine was configured, so this one query alone is made as the other edition.
  install.engine.product_type = "1";

  EXPECT_EQ(install.engine.CheckUpdate(), kUpdateNone);

  const std::vector<Json::Value> requests = VersionRequests(server);
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> lines;
  for (const Json::Value& line : requests[0]["header_lines"]) lines.push_back(line.asString());
  // The whole line is compared, so anything after the colon would make the search fail.
  const auto ping = std::find(lines.begin(), lines.end(), "pingCode:");
  ASSERT_NE(ping, lines.end()) << "no empty pingCode line";
  ASSERT_NE(ping + 1, lines.end());
  EXPECT_EQ(ping[1], "reqChannel:3");
}

// Every branch of the query with the server's reply; the local version is 1782.
TEST_F(VersionQueryTest, BranchesOfTheServersReply) {
  // What stands under [AutoUpdate] flag before the query: nothing, the right digest in small
  // letters, or a wrong value.
  enum class Flag { kNone, kExpectedLowerCase, kWrong };
  // One reply and local state, with what the query must leave behind. hot_update_kept tells
  // whether the digest stored under [hot_update] survives.
  struct Case {
    const char* what;
    Json::Value ret_data;  // null: the reply has no retData
    Flag flag;
    bool installed;        // [Install] flag=1
    Local local;
    int result;
    bool list_fetched;
    const char* content;   // update_content afterwards
    bool hot_update_kept;
  };
  // Builds retData for a server version. Without a list metaXml is an empty string, which is not
  // the same as a missing member.
  auto data = [this](int version, int is_update, bool with_list = true) {
    Json::Value value;
    value["version"] = version;
    value["isUpdate"] = is_update;
    value["metaXml"] = with_list ? ListUrl() : "";
    value["content"] = "服务器说明";
    return value;
  };
  // isUpdate may come as a JSON boolean as well as a number, and true must act like 1.
  Json::Value bool_update = data(1783, 0);
  bool_update["isUpdate"] = true;
  // With 1782 installed, 1781 stops the query before the list is read, while 1782 and 1783 go on.
  // When the server asks for the update, the stored hot_update digest is dropped, even if the
  // files turn out current, and the install flag decides between kUpdateInstalled and
  // kUpdateNeeded. In the automatic check the digest stays, and differing files give kUpdateNeeded
  // although the install flag is set.
  const Case cases[] = {
      {"older server version", data(1781, 1), Flag::kNone, true, Local::kDifferent, kUpdateNone,
       false, "", true},
      {"equal version, update asked, installed", data(1782, 1), Flag::kNone, true,
       Local::kDifferent, kUpdateInstalled, true, "服务器说明", false},
      {"newer version, update asked, not installed", data(1783, 1), Flag::kNone, false,
       Local::kDifferent, kUpdateNeeded, true, "服务器说明", false},
      {"update asked as a boolean", bool_update, Flag::kNone, false, Local::kDifferent,
       kUpdateNeeded, true, "服务器说明", false},
      {"update asked, files current", data(1783, 1), Flag::kNone, true, Local::kCurrent,
       kUpdateNone, true, "服务器说明", false},
      {"no retData", Json::Value(), Flag::kNone, true, Local::kDifferent, kUpdateNone, false, "",
       true},
      {"empty metaXml", data(1783, 1, false), Flag::kNone, true, Local::kDifferent, kUpdateNone,
       false, "", true},
      {"automatic check, no flag", data(1782, 0), Flag::kNone, true, Local::kDifferent,
       kUpdateNeeded, true, kAutoCheckText, true},
      {"automatic check, files current", data(1782, 0), Flag::kNone, true, Local::kCurrent,
       kUpdateNone, true, kAutoCheckText, true},
      {"flag set (any case)", data(1783, 0), Flag::kExpectedLowerCase, true, Local::kDifferent,
       kUpdateNone, false, "", true},
      {"wrong flag in test mode", data(1783, 0), Flag::kWrong, true, Local::kDifferent,
       kUpdateNone, false, "", true},
  };
  TestServer server(VersionServerOptions(kTest1Port));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file server serves all the cases, so its record is emptied to count the list requests of
    // this one.
    file_server().ClearRequests();
    // A new folder and ini file for each case, so no flag carries over from the one before.
    Installation install(1);
    write_local(install, c.local);
    install.SetIni(L"hot_update", L"data/a.bin", "0123456789ABCDEF0123456789ABCDEF");
    if (c.installed) install.SetIni(L"Install", L"flag", "1");
    if (c.flag == Flag::kExpectedLowerCase) {
      install.SetIni(L"AutoUpdate", L"flag",
                     tq_common::other_helper::string_to_lower(expected_flag().c_str()));
    }
    if (c.flag == Flag::kWrong) install.SetIni(L"AutoUpdate", L"flag", "0123");
    test_support::set_version_reply(
        server, c.ret_data.isNull() ? std::string("{\"retCode\": 0}") : reply(c.ret_data));
    // Set to 1 beforehand so that the 0 expected below shows that the query resets it.
    install.engine.is_gray_update = 1;

    EXPECT_EQ(install.engine.CheckUpdate(), c.result);

    EXPECT_EQ(install.engine.is_gray_update, 0);
    EXPECT_EQ(ListRequests(), c.list_fetched ? 1 : 0);
    EXPECT_EQ(install.engine.update_content, c.content);
    // The list address is stored before the flag is looked at, so it is there even in the two flag
    // cases, where the list is not fetched.
    const bool list_named = !c.ret_data.isNull() && c.ret_data["version"].asInt() >= 1782 &&
                            !c.ret_data["metaXml"].asString().empty();
    EXPECT_EQ(install.engine.xml_url, list_named ? ListUrl() : "");
    EXPECT_EQ(install.GetIni(L"hot_update", L"data/a.bin").empty(), !c.hot_update_kept);
    // In test mode a wrong flag is replaced by the right one and already counts as set in this
    // same query, which is why the result is kUpdateNone.
    if (c.flag == Flag::kWrong) {
      EXPECT_EQ(install.GetIni(L"AutoUpdate", L"flag"), expected_flag());
    }
    EXPECT_EQ(install.engine.last_report, "");
  }
}

// In production nothing rewrites a wrong flag, and the automatic check runs.
TEST(AutoUpdateFlagTest, WrongFlagInProductionIsNoFlag) {
  // Without a client.ini the engine runs in production mode, which the next line makes sure of.
  Installation install(0);
  ASSERT_FALSE(ServerConfig::Instance()->IsTestMode());
  EXPECT_FALSE(install.engine.IsAutoUpdateFlagSet());  // empty
  install.SetIni(L"AutoUpdate", L"flag", "0123");
  EXPECT_FALSE(install.engine.IsAutoUpdateFlagSet());
  // The wrong value must still stand here; test mode would have replaced it.
  EXPECT_EQ(install.GetIni(L"AutoUpdate", L"flag"), "0123");
  install.SetIni(L"AutoUpdate", L"flag", expected_flag());
  EXPECT_TRUE(install.engine.IsAutoUpdateFlagSet());
  // The flag belongs to the local version.
  install.engine.version = 1783;
  EXPECT_FALSE(install.engine.IsAutoUpdateFlagSet());
}

TEST(AutoUpdateFlagTest, EmptyFlagInTestModeIsNoFlag) {
  Installation install(1);
  EXPECT_FALSE(install.engine.IsAutoUpdateFlagSet());
  // Unlike a wrong flag, an empty one is not filled in, even in test mode.
  EXPECT_EQ(install.GetIni(L"AutoUpdate", L"flag"), "");
}

TEST(InstalledTest, InstallFlagReadsAsAnInteger) {
  Installation install(0);
  // The key does not exist yet, and this counts as 0.
  EXPECT_TRUE(install.engine.IsNotInstalled());
  // "abc" and an empty value hold no leading number and read as 0.
  for (const char* value : {"0", "abc", ""}) {
    install.SetIni(L"Install", L"flag", value);
    EXPECT_TRUE(install.engine.IsNotInstalled()) << value;
  }
  // "2x" reads as 2 and "-1" as -1; whatever is not 0 counts as installed.
  for (const char* value : {"1", "2x", "-1"}) {
    install.SetIni(L"Install", L"flag", value);
    EXPECT_FALSE(install.engine.IsNotInstalled()) << value;
  }
}

TEST(UpdateErrorTest, ErrorResultsAreFiveToNine) {
  for (int result : {5, 6, 7, 8, 9}) EXPECT_TRUE(LauncherCoreWrapper::IsUpdateError(result));
  // 4 and 10 lie just outside the range, so a limit that is off by one would be noticed.
  for (int result : {-1, 0, 1, 2, 3, 4, 10, 1001}) {
    EXPECT_FALSE(LauncherCoreWrapper::IsUpdateError(result)) << result;
  }
}

// [General] xml_url replaces the server: no request reaches it.
TEST_F(VersionQueryTest, LocalListUrlReplacesTheServer) {
  // The server runs and would answer, so its empty record below proves that it was not asked, not
  // merely that it was out of reach.
  TestServer server(VersionServerOptions(kTest1Port));
  test_support::set_version_reply(server, reply(Json::Value(Json::objectValue)));
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    Installation install(1);
    write_local(install, Local::kDifferent);
    // This address takes the place of metaXml from a reply. Differing files then lead to the same
    // two results as an update the server asks for, and the stored hot_update digest is dropped
    // too.
    install.SetIni(L"General", L"xml_url", ListUrl());
    install.SetIni(L"hot_update", L"data/a.bin", "0123456789ABCDEF0123456789ABCDEF");
    if (installed) install.SetIni(L"Install", L"flag", "1");

    EXPECT_EQ(install.engine.CheckUpdate(), installed ? kUpdateInstalled : kUpdateNeeded);
    EXPECT_EQ(install.engine.xml_url, ListUrl());
    EXPECT_EQ(install.engine.update_content, kLocalListText);
    EXPECT_EQ(install.GetIni(L"hot_update", L"data/a.bin"), "");
  }
  EXPECT_TRUE(VersionRequests(server).empty());

  // A list that is not received (empty body) ends the query with its error, reported.
  lists.Write("empty.xml", "");
  // The loop's installations are gone by now; this one has a list address that gives an empty
  // file.
  Installation install(1);
  install.SetIni(L"General", L"xml_url", file_server().Url("/empty.xml"));
  EXPECT_EQ(install.engine.CheckUpdate(), kUpdateListMissing);
  EXPECT_EQ(install.engine.last_report, "scene[6]code[6]desc[]");
  EXPECT_TRUE(VersionRequests(server).empty());
}

TEST_F(VersionQueryTest, NoAnswerWithinFiveSecondsGivesFive) {
  TestServer server(VersionServerOptions(kTest1Port));
  // The reply itself is a good one that gives kUpdateNone in other tests, so its lateness is what
  // makes the query fail.
  test_support::set_version_reply(server, reply(Json::Value(Json::objectValue)), 200, 30000);
  Installation install(1);
  // A report from an earlier failure, which the new one has to replace.
  install.engine.last_report = "scene[6]code[6]desc[]";

  EXPECT_EQ(install.engine.CheckUpdate(), kUpdateQueryFailed);

  EXPECT_EQ(install.engine.last_report, "scene[5]code[5]desc[]");
  EXPECT_EQ(logger.Count("[ERROR]"), 1);
  // The record holds the full address and then the header lines. kVersionPath + 1 leaves out the
  // leading slash, since the base address already ends in one.
  EXPECT_EQ(logger.Count(std::string("[launcher_core][LauncherCoreWrapper::InitUpdate][246] "
                                     "InitUpdate ERROR url[") +
                         build_config::kTEST1_API_BASE + (kVersionPath + 1) +
                         "?channel=znlx666_1karvo]header[reqChannel:3"),
            1)
      << logger.Text();
  // The last header line still has its line end, and nothing was received.
  EXPECT_NE(logger.Text().find("platform:3\r\n]recv[]"), std::string::npos) << logger.Text();
}

TEST_F(VersionQueryTest, NoServerOrAnEmptyBodyGivesFive) {
  {
    // The port lock keeps other users of the fixed ports away, so the connection is sure to find
    // no server.
    Installation install(1);  // nothing listens on the port
    EXPECT_EQ(install.engine.CheckUpdate(), kUpdateQueryFailed);
  }
  TestServer server(VersionServerOptions(kTest1Port));
  test_support::set_version_reply(server, "");
  Installation install(1);
  EXPECT_EQ(install.engine.CheckUpdate(), kUpdateQueryFailed);
  // One record for the missing server and one for the empty body, as the logger covers the whole
  // test.
  EXPECT_EQ(logger.Count("[LauncherCoreWrapper::InitUpdate][246] InitUpdate ERROR"), 2);
}

// A reply that is not JSON, or JSON of another shape than the version reply, gives 7.
TEST_F(VersionQueryTest, ReplyThatIsNotAVersionReplyGivesSeven) {
  struct Case {
    const char* body;
    int status;
  };
  // JsonCpp throws when its nesting limit is passed, where "not json" is an ordinary parse error,
  // so the two cases fail in different ways.
  const std::string deep(5000, '[');  // past the JSON reader's nesting limit
  // The HTML page comes with status 500 and still gives 7, not 5: a body was received, and it is
  // the body that is judged. The later cases are valid JSON with a wrong type, such as the version
  // as the string "1783", or 99999999999, which is past the 2147483647 an int can hold.
  const Case cases[] = {
      {"<html><head><title>500</title></head><body>error</body></html>", 500},
      {deep.c_str(), 200},
      {"not json", 200},
      {"[1, 2]", 200},
      {"\"text\"", 200},
      {R"({"retData": "x"})", 200},
      {R"({"retData": [1]})", 200},
      {R"({"retData": {"version": "1783", "isUpdate": 1, "metaXml": "http://127.0.0.1/l"}})", 200},
      {R"({"retData": {"version": 1783, "isUpdate": "1", "metaXml": "http://127.0.0.1/l"}})", 200},
      {R"({"retData": {"version": 1783, "isUpdate": 1, "metaXml": {"url": "x"}}})", 200},
      {R"({"retData": {"version": 1783, "isUpdate": 1, "metaXml": "x", "content": [1]}})", 200},
      {R"({"retData": {"version": 99999999999, "metaXml": "x"}})", 200},
  };
  TestServer server(VersionServerOptions(kTest1Port));
  // The log grows over all the cases, so the expected number of errors grows with it.
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    test_support::set_version_reply(server, c.body, c.status);
    Installation install(1);
    install.SetIni(L"hot_update", L"data/a.bin", "0123456789ABCDEF0123456789ABCDEF");

    EXPECT_EQ(install.engine.CheckUpdate(), kUpdateReplyNotJson);

    EXPECT_EQ(install.engine.last_report, "scene[7]code[7]desc[]");
    // A refused reply must change nothing: no list address is taken over, and the stored digest
    // stays.
    EXPECT_EQ(install.engine.xml_url, "");
    EXPECT_NE(install.GetIni(L"hot_update", L"data/a.bin"), "");
    ++records;
    EXPECT_EQ(logger.Count("[ERROR]"), records);
    EXPECT_EQ(logger.Count(std::string("[launcher_core][LauncherCoreWrapper::InitUpdate][255] "
                                       "[update] parse data failed: ") + c.body),
              1);
  }
  EXPECT_EQ(ListRequests(), 0);
  // The reply is recorded at INFO once it has been accepted, which happens in none of these cases.
  EXPECT_EQ(logger.Count("[ INFO]"), 0);
}

TEST_F(VersionQueryTest, ParsedReplyIsLoggedAtInfo) {
  TestServer server(VersionServerOptions(kTest1Port));
  // Version 1781 is below the local 1782, so the query ends right after the reply and writes no
  // further records.
  const std::string body = R"({"retCode":0,"retData":{"version":1781,"isUpdate":1}})";
  test_support::set_version_reply(server, body);
  Installation install(1);
  EXPECT_EQ(install.engine.CheckUpdate(), kUpdateNone);
  EXPECT_EQ(logger.Count("[test][ INFO]"), 1);
  // The body is logged as it was received, not written anew from the parsed values.
  EXPECT_EQ(logger.Count("[launcher_core][LauncherCoreWrapper::InitUpdate][260] InitUpdate: " + body),
            1)
      << logger.Text();
  EXPECT_EQ(logger.Count("[ERROR]"), 0);
}

// LaunchMode 2 asks over HTTPS: the test CA is trusted, nothing else.
TEST_F(VersionQueryTest, HttpsTrustsTheTestCaOnly) {
  {
    // The inner block stops this server before the loop starts others on the same fixed port.
    TestServer server(VersionServerOptions(kTest2Port, TlsCert::kLocalhost));
    test_support::set_version_reply(server, reply(Json::Value(Json::objectValue)));
    Installation install(2);
    EXPECT_EQ(install.engine.CheckUpdate(), kUpdateNone);
    const std::vector<Json::Value> requests = VersionRequests(server);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0]["tls"].asBool());
    EXPECT_EQ(logger.Count("[ INFO]"), 1);
  }
  // One certificate is for another host, the other comes from a CA the engine does not know; each
  // must be refused by itself.
  for (TlsCert tls : {TlsCert::kWrongHost, TlsCert::kUntrustedCa}) {
    SCOPED_TRACE(static_cast<int>(tls));
    // No reply is prepared, because the connection has to end before a request is sent.
    TestServer server(VersionServerOptions(kTest2Port, tls));
    Installation install(2);
    EXPECT_EQ(install.engine.CheckUpdate(), kUpdateQueryFailed);
    EXPECT_EQ(install.engine.last_report, "scene[5]code[5]desc[]");
    // An empty record shows that the refusal came while the connection was being set up, so
    // neither the channel nor the signature went out.
    EXPECT_TRUE(VersionRequests(server).empty());
  }
}

}  // namespace
