// Ini paths in a folder whose name holds "\" (a legal character of a Linux name): the folder part
// reaches the file system as given; only the Windows spelling config\config.ini after it is read
// as config/config.ini.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile_ini.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class ProfileIniFolder : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_ / "config"); }

  test_support::TempDir temp_;
  fs::path app_ = temp_.path() / "a\\b" / "app";
};

TEST_F(ProfileIniFolder, FolderWithABackslashIsKept) {
  struct Case {
    std::wstring path;  // as the caller spells it
    fs::path file;      // the file it stands for
  } cases[] = {
      {app_.wstring() + L"/config/config.ini", app_ / "config" / "config.ini"},
      {app_.wstring() + L"\\config\\config.ini", app_ / "config" / "config.ini"},
      {app_.wstring() + L"/client.ini", app_ / "client.ini"},
      {app_.wstring() + L"/x\\y.ini", app_ / "x\\y.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    fs::remove(c.file);
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"AutoUpdate", L"GrayState", L"7",
                                                     c.path.c_str()));
    EXPECT_EQ(read_bytes(c.file), "[AutoUpdate]\r\nGrayState=7\r\n");
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"AutoUpdate", L"GrayState", 0, c.path.c_str()), 7u);
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"AutoUpdate", L"GrayState", L"", c.path.c_str()),
              L"7");
  }
  // Nothing was made outside the installation folder.
  EXPECT_EQ(entries_of(temp_.path()), std::set<std::string>{"a\\b"});
  EXPECT_EQ(entries_of(temp_.path() / "a\\b"), std::set<std::string>{"app"});
}

TEST_F(ProfileIniFolder, SectionsOfAFileInSuchAFolderAreRead) {
  const fs::path file = app_ / "config" / "config.ini";
  std::ofstream(file, std::ios::binary) << "[hot_update]\r\na.dll=ABC\r\n";
  const std::wstring path = file.wstring();
  const auto keys = platform::ReadPrivateProfileSection(L"hot_update", path.c_str());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].first, L"a.dll");
  EXPECT_EQ(keys[0].second, L"ABC");

  ASSERT_TRUE(platform::WritePrivateProfileSectionW(L"hot_update", nullptr, path.c_str()));
  EXPECT_EQ(read_bytes(file), "");
}

}  // namespace
