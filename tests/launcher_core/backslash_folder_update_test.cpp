// An update of an installation folder whose path holds "\" (a legal character of a Linux name):
// downloads, installed files, unpacked packages and ini flags land below that folder, and no
// folder is made anywhere else. Only list names use "\" as a separator.
#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"

using namespace update_test_kit;

namespace {

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class BackslashFolderUpdateTest : public ServedUpdateTest<> {
 protected:
  BackslashFolderUpdateTest() { app_ = outer_ / "app"; }

  void SetUp() override {
    fs::create_directories(app_);
    Json::Value config;
    config["third_party_path"] = modules_.string();
    ASSERT_TRUE(core_.InitConfigInDir(Json::FastWriter().write(config).c_str(), app_.wstring()));
  }

  UpdateEntry ServeZip(const std::string& name, const std::string& entry, int type) {
    Json::Value entries(Json::arrayValue);
    entries.append(zip_entry(entry, "unpacked " + name));
    make_zip(entries, www_ / name);
    return served_entry(www_ / name, name, server_.Url("/" + name), app_, type);
  }
  std::wstring Ini(const wchar_t* section, const wchar_t* key) const {
    return ini_value(core_.config_ini_path, section, key);
  }

  fs::path outer_ = dir_ / "a\\b";
  fs::path modules_ = outer_ / "modules";
};

TEST_F(BackslashFolderUpdateTest, InstallsBelowTheFolderAndNowhereElse) {
  UpdateEntry module = Serve("cef.dll", "module");
  module.type = 1;
  module.target_path = modules_.wstring() + L"/cef.dll";
  Run({Serve("a.bin", "alpha"), Serve("sub/b.bin", "beta"), Serve("bin\\c.bin", "gamma"), module,
       ServeZip("data.zip", "inside/x.txt", 0), ServeZip("third_party.zip", "m/y.txt", 1)});

  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
  EXPECT_EQ("alpha", read_bytes(app_ / "a.bin"));
  EXPECT_EQ("beta", read_bytes(app_ / "sub" / "b.bin"));
  EXPECT_EQ("gamma", read_bytes(app_ / "bin" / "c.bin"));
  EXPECT_EQ("beta", read_bytes(app_ / "update" / "sub" / "b.bin"));
  EXPECT_EQ("module", read_bytes(modules_ / "cef.dll"));
  EXPECT_EQ("unpacked data.zip", read_bytes(app_ / "inside" / "x.txt"));
  EXPECT_EQ("unpacked third_party.zip", read_bytes(modules_ / "m" / "y.txt"));
  EXPECT_EQ(core_.config_ini_path, app_.wstring() + L"/config/config.ini");
  EXPECT_EQ(L"1", Ini(L"Install", L"flag"));
  EXPECT_EQ(L"0", Ini(L"AutoUpdate", L"GrayState"));
  EXPECT_EQ(L"0", Ini(L"AutoUpdate", L"GrayUpdate"));

  EXPECT_EQ(entries_of(dir_.path()), (std::set<std::string>{"a\\b", "www"}));
  EXPECT_EQ(entries_of(outer_), (std::set<std::string>{"app", "modules"}));
}

}  // namespace
