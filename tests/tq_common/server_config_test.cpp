/*
 * Checks how ServerConfig turns three files in one folder, client.ini, config/config.ini and
 * pin.dat, into a launch mode, a product number and pin data. Those values, with the edition
 * string given at load, then decide the base URLs, the endpoint URLs built on them, and the pipe
 * GUID. A typical test writes the files it needs into the fixture's temporary folder, loads a new
 * object from there and compares the getters with build_config constants. Files have to be in
 * place before the load. Each table row is traced by its inputs, so a failure names the
 * combination that broke.
 */
#include "tq_common/other/server_config.h"

#include <string>
#include <vector>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "build_config.h"
#include "support/temp_dir.h"
#include "tq_common/other/constants.h"

namespace {

// Expected GUIDs are spelled out here instead of being taken from the class, so a changed value
// shows up as a failure.
const char kPipeProductOne[] = "{52BBF6F1-D95A-4D63-99D1-922B6323644E}";
const char kPipeOther[] = "{931306EA-9D16-4257-8987-877480038CF3}";

std::string base64(const std::string& bytes) {
  // Base64 gives four characters for every started group of three bytes, and EVP_EncodeBlock also
  // writes a terminating NUL, hence the extra byte. Four input bytes need 4 * ((4 + 2) / 3) + 1 =
  // 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cuts it off; empty input gives 0 and an empty
  // string.
  out.resize(static_cast<size_t>(n));
  return out;
}

// A temporary folder standing for the executable's folder.
class ServerConfigTest : public ::testing::Test {
 protected:
  void WriteLaunchMode(int mode) {
    dir_.Write("client.ini", "[General]\r\nLaunchMode=" + std::to_string(mode) + "\r\n");
  }
  void WriteProduct(const std::string& value) {
    dir_.Write("config/config.ini", "[Product]\r\nvalue=" + value + "\r\n");
  }
  // Takes plain JSON and stores its Base64 form, which is what the loader expects in pin.dat.
  // PinFile writes the file directly instead, because it also needs malformed content.
  void WritePin(const std::string& json) { dir_.Write("pin.dat", base64(json)); }

  // Builds a new object on each call, so no value can survive from an earlier load.
  // LoadReadsEverythingAnew avoids this helper because it needs two loads on one object.
  ServerConfig Loaded(const char* edition) {
    ServerConfig config;
    config.LoadFromDir(edition, dir_.path().wstring());
    return config;
  }

  test_support::TempDir dir_;
};

TEST_F(ServerConfigTest, ConstructionAndInstance) {
  ServerConfig config;
  // The order matters as well as the content: GetBaseUrl uses its argument as an index into this
  // list.
  EXPECT_EQ(config.hosts,
            (std::vector<std::string>{build_config::kPRODUCTION_HOST_1,
                                      build_config::kPRODUCTION_HOST_2,
                                      build_config::kPRODUCTION_HOST_3,
                                      build_config::kPRODUCTION_HOST_4,
                                      build_config::kPRODUCTION_HOST_5}));
  EXPECT_EQ(config.edition, "0");
  EXPECT_TRUE(config.pin.empty() && config.name.empty() && config.netBarCode.empty());

  ServerConfig* first = ServerConfig::Instance();
  // Without this check, two null results would pass the comparison below.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ServerConfig::Instance(), first);
}

// A missing file and a file without the wanted key must give the same defaults: LaunchMode 0 and
// Product 1.
TEST_F(ServerConfigTest, NoFilesMeansProductionAndProductOne) {
  ServerConfig config = Loaded("0");
  EXPECT_EQ(config.LaunchMode, 0);
  EXPECT_FALSE(config.IsTestMode());
  EXPECT_EQ(config.GetBaseUrl(0), build_config::kPRODUCTION_HOST_1);
  EXPECT_EQ(config.Product, 1);
  EXPECT_EQ(config.GetPipeGuid(), kPipeProductOne);
  EXPECT_EQ(config.edition, "0");

  dir_.Write("client.ini", "[General]\r\nOther=5\r\n");  // present without the key
  dir_.Write("config/config.ini", "[Product]\r\n");
  config = Loaded("0");
  EXPECT_EQ(config.LaunchMode, 0);
  EXPECT_EQ(config.Product, 1);
}

// One combination of LaunchMode and edition with the environment it must lead to.
struct ModeCase {
  int mode;
  const char* edition;
  bool test_mode;
  std::string base;  // GetBaseUrl(0) and GetBaseUrl(7)
  std::string report;
};

// Modes 1 to 3 count as test mode, while 0 and -1 mean production. Modes 1 and 2 bring their own
// base URL, but mode 3 keeps the production base and moves only the reports to the test project.
// Edition "1" switches to the netbar bases in every mode, yet its own report project applies only
// outside test mode. So mode 3 with edition "1" gives kNETBAR_PRODUCTION_BASE together with
// project=default.
TEST_F(ServerConfigTest, LaunchModeSelectsEnvironment) {
  using namespace build_config;
  const std::string collector = kCOLLECTOR_BASE;
  const std::string production = collector + "sa?project=production";
  const std::string test = collector + "sa?project=default";
  const std::string netbar = std::string(kNETBAR_COLLECTOR_BASE) + "sa?project=tolvane";
  const ModeCase cases[] = {
      {-1, "0", false, kPRODUCTION_HOST_1, production},
      {-1, "1", false, kNETBAR_PRODUCTION_BASE, netbar},
      {-1, "2", false, kPRODUCTION_HOST_1, production},
      {0, "0", false, kPRODUCTION_HOST_1, production},
      {0, "1", false, kNETBAR_PRODUCTION_BASE, netbar},
      {0, "2", false, kPRODUCTION_HOST_1, production},
      {1, "0", true, kTEST1_API_BASE, test},
      {1, "1", true, kNETBAR_TEST1_BASE, test},
      {1, "2", true, kTEST1_API_BASE, test},
      {2, "0", true, kTEST2_API_BASE, test},
      {2, "1", true, kNETBAR_TEST2_BASE, test},
      {2, "2", true, kTEST2_API_BASE, test},
      {3, "0", true, kPRODUCTION_HOST_1, test},
      {3, "1", true, kNETBAR_PRODUCTION_BASE, test},
      {3, "2", true, kPRODUCTION_HOST_1, test},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("LaunchMode " + std::to_string(c.mode) + ", edition " + c.edition);
    WriteLaunchMode(c.mode);
    ServerConfig config = Loaded(c.edition);
    EXPECT_EQ(config.LaunchMode, c.mode);
    EXPECT_EQ(config.IsTestMode(), c.test_mode);
    EXPECT_EQ(config.GetBaseUrl(0), c.base);
    // The host list is consulted only where the base is the first production host. Index 7 lies
    // past its five entries and falls back to the default base; the other environments have a
    // single base and ignore the index.
    const bool hosts_apply = c.base == kPRODUCTION_HOST_1;
    EXPECT_EQ(config.GetBaseUrl(7), hosts_apply ? std::string(kDEFAULT_PRODUCTION_BASE) : c.base);
    EXPECT_EQ(config.GetReportUrl(), c.report);
    // The upgrade path follows the edition alone, whatever the launch mode.
    const char* upgrade = std::string(c.edition) == "1" ? "netbar-api/version/upgrade"
                                                        : "kx-version/version/upgrade";
    EXPECT_EQ(config.GetUpgradeUrl(0), c.base + upgrade);
  }
}

// Indices 0 to 4 pick a production host, and anything past the end yields the default base instead
// of failing.
TEST_F(ServerConfigTest, BaseUrlIndices) {
  ServerConfig config = Loaded("0");
  EXPECT_EQ(config.GetBaseUrl(0), build_config::kPRODUCTION_HOST_1);
  EXPECT_EQ(config.GetBaseUrl(4), build_config::kPRODUCTION_HOST_5);
  EXPECT_EQ(config.GetBaseUrl(5), build_config::kDEFAULT_PRODUCTION_BASE);
  // The default base is the same address as the third host, so index 5 and index 2 agree.
  EXPECT_EQ(config.GetBaseUrl(5), config.GetBaseUrl(2));
  EXPECT_EQ(config.GetOrderDataUrl(4),
            std::string(build_config::kPRODUCTION_HOST_5) + "qgame/defense/getOrderData");

  ServerConfig netbar = Loaded("1");
  // Edition "1" has one production base, so valid and out-of-range indices give the same result.
  for (unsigned index : {0u, 4u, 5u}) {
    EXPECT_EQ(netbar.GetBaseUrl(index), build_config::kNETBAR_PRODUCTION_BASE);
  }
}

// URLs are plain concatenation with no slash clean-up, so the expected strings must match
// character for character.
TEST_F(ServerConfigTest, EndpointsJoinBaseAndPathAsTheyStand) {
  ServerConfig config = Loaded("0");
  const std::string base = build_config::kPRODUCTION_HOST_1;
  const std::string host5 = build_config::kPRODUCTION_HOST_5;
  EXPECT_EQ(config.GetSessionHeartBeatUrl(), base + "/kx-defense/defenseSession/heartBeat");
  // The base ends in a slash and the session paths begin with one, so the double slash is part of
  // the expected URL. The comparison above would still hold if the base lost its slash; this one
  // would not.
  EXPECT_NE(config.GetSessionHeartBeatUrl().find(".invalid//kx-defense/"), std::string::npos);
  EXPECT_EQ(config.GetCloseSessionUrl(), base + "/kx-defense/defenseSession/closeSession");
  EXPECT_EQ(config.GetSessionIdUrl(4), host5 + "/kx-defense/defenseSession/getSessionId");
  EXPECT_EQ(config.GetHeartBeatUrl(0), base + "qgame/defense/heartBeat");
  EXPECT_EQ(config.GetDefenseGlobalUrl(0), base + "qgame/defense/findDefenseGlobal");
  EXPECT_EQ(config.GetDefenseGameRuleUrl(0),
            base + "kx-defense/defenseGameRule/findDefenseGameRuleByTime");
  EXPECT_EQ(config.GetNotifyLoginResultUrl(), base + "qgame/defense/notifyLoginResult");
  EXPECT_EQ(config.GetNotifyStatusUrl(), base + "qgame/defense/notifyStatus");
  EXPECT_EQ(config.GetNotifyLoginStepUrl(), base + "qgame/defense/notifyLoginStep");
  EXPECT_EQ(config.GetReportLoginTimeUrl(), base + "qgame/defense/reportLoginTime");
  EXPECT_EQ(config.GetExchangeAccountUrl(), base + "qgame/defense/exchangeAccount");
  EXPECT_EQ(config.GetComplaintUrl(), base + "kx-defense/defenseReport/complaint");
  EXPECT_EQ(config.GetScreenShotUrl(), base + "kx-defense/defenseReport/screenShot");
  EXPECT_EQ(config.GetReportAnyUrl(), base + "kx-defense/defenseReport/reportAny");
  EXPECT_EQ(config.GetUserInfoOperatorUrl(), base + "kx-defense/defenseReport/tqUserInfoOperator");
}

TEST_F(ServerConfigTest, EditionConstants) {
  ServerConfig config = Loaded("1");  // the loaded edition plays no part here
  using tq_common::constants::default_app_id;
  using tq_common::constants::default_busi_type;
  EXPECT_EQ(config.GetAppId("1"), tq_common::constants::netbar_app_id);
  EXPECT_EQ(config.GetBusiType("1"), tq_common::constants::netbar_busi_type);
  // Only the exact string "1" selects the netbar values: "01" is not read as a number. Edition "2"
  // gets the defaults from these getters, although BuildSignHeader gives it ids of its own.
  for (const char* edition : {"0", "2", "01", ""}) {
    EXPECT_EQ(config.GetAppId(edition), default_app_id) << edition;
    EXPECT_EQ(config.GetBusiType(edition), default_busi_type) << edition;
  }
  for (const char* edition : {"0", "1", "2"}) EXPECT_EQ(config.GetChannelId(edition), 3);
}

TEST_F(ServerConfigTest, ProductChoosesThePipe) {
  WriteProduct("0");
  ServerConfig config = Loaded("0");
  EXPECT_EQ(config.Product, 0);
  EXPECT_FALSE(config.IsProductOne());
  EXPECT_EQ(config.GetPipeGuid(), kPipeOther);

  WriteProduct("1");
  config = Loaded("0");
  EXPECT_TRUE(config.IsProductOne());
  EXPECT_EQ(config.GetPipeGuid(), kPipeProductOne);

  // Values other than 0 and 1 are kept as read, not clamped.
  WriteProduct("7");
  EXPECT_EQ(Loaded("0").Product, 7);
}

// One state of pin.dat and the three fields expected after loading it.
struct PinCase {
  const char* label;
  // False leaves the file out altogether, which is a different case from a file with empty
  // content.
  bool present;
  std::string content;  // stored as it stands
  std::string pin, name, net_bar_code;
};

TEST_F(ServerConfigTest, PinFile) {
  // A non-ASCII UTF-8 name, written as escapes so that it doesn't depend on the source encoding;
  // it must come back unchanged.
  const std::string name_utf8 = "\xE5\xBC\xA0\xE4\xB8\x89";
  // Unusable input never fails the load, it just leaves fields empty. Scalars become text, so 12
  // gives "12" and true gives "true", while null gives an empty string. An array or object as a
  // member empties that member only: the last row still yields "NB".
  const PinCase cases[] = {
      {"valid", true,
       base64("{\"pin\":\"p-123\",\"name\":\"" + name_utf8 +
              "\",\"netBarCode\":\"NB 01\",\"extra\":[1]}"),
       "p-123", name_utf8, "NB 01"},
      {"member missing", true, base64("{\"pin\":\"p\"}"), "p", "", ""},
      {"scalars", true, base64("{\"pin\":12,\"name\":true,\"netBarCode\":null}"), "12", "true",
       ""},
      {"empty file", true, "", "", "", ""},
      {"absent", false, "", "", "", ""},
      {"not Base64 of JSON", true, "!!!not base64!!!", "", "", ""},
      {"root is an array", true, base64("[\"pin\",\"name\"]"), "", "", ""},
      {"root is a string", true, base64("\"pin\""), "", "", ""},
      {"members are containers", true,
       base64("{\"pin\":[1,2],\"name\":{\"a\":1},\"netBarCode\":\"NB\"}"), "", "", "NB"},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous row's file, so that the "absent" row really finds none. Removing a file
    // that doesn't exist is not an error.
    std::filesystem::remove(dir_ / "pin.dat");
    if (c.present) dir_.Write("pin.dat", c.content);
    ServerConfig config = Loaded("0");
    EXPECT_EQ(config.pin, c.pin);
    EXPECT_EQ(config.name, c.name);
    EXPECT_EQ(config.GetName(), c.name);
    EXPECT_EQ(config.netBarCode, c.net_bar_code);
  }
}

// A second load on the same object must reset whatever its files no longer supply, not merge with
// the old state.
TEST_F(ServerConfigTest, LoadReadsEverythingAnew) {
  WriteLaunchMode(2);
  WriteProduct("0");
  WritePin("{\"pin\":\"p\",\"name\":\"n\",\"netBarCode\":\"c\"}");
  ServerConfig config;
  config.LoadFromDir("1", dir_.path().wstring());
  // Proves that the first load took effect; otherwise the defaults checked below would show
  // nothing.
  ASSERT_EQ(config.LaunchMode, 2);

  std::filesystem::remove(dir_ / "client.ini");
  std::filesystem::remove(dir_ / "config" / "config.ini");
  std::filesystem::remove(dir_ / "pin.dat");
  config.LoadFromDir("0", dir_.path().wstring());
  EXPECT_EQ(config.LaunchMode, 0);
  EXPECT_EQ(config.Product, 1);
  // The joined string is empty only if all three fields are.
  EXPECT_EQ(config.pin + config.name + config.netBarCode, "");
  EXPECT_EQ(config.edition, "0");
}

}  // namespace
