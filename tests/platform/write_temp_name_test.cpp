// The plain write's temporary names: the form made, the form recognised as a given file's, and
// that replace_file uses it.
#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/install_temp_name.h"
#include "platform/replace_file.h"
#include "support/temp_dir.h"

namespace {

TEST(WriteTempNameTest, PatternLiesBesideTheTargetAndCarriesItsName) {
  EXPECT_EQ(platform::write_temp_pattern("/app/config/config.ini"),
            "/app/config/.karvo-write-config.ini.XXXXXX");
  EXPECT_EQ(platform::write_temp_pattern("client.ini"), ".karvo-write-client.ini.XXXXXX");
}

TEST(WriteTempNameTest, ALongNameIsCutAndNeverRecognisedAsTheFilesOwn) {
  const std::string long_name(255, 'n');
  const std::string name = platform::write_temp_pattern("/app/" + long_name).substr(5);
  EXPECT_LE(name.size(), 255u);
  // Another name with the same start would have the same fresh files.
  EXPECT_FALSE(platform::is_write_temp_of(name.substr(0, name.size() - 6) + "Ab3dEf", long_name));
}

struct NameCase {
  const char* name;
  bool of_config_ini;
};

class WriteRecogniseTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(WriteRecogniseTest, OnlyTheFilesOwnWriteFormIsRecognised) {
  EXPECT_EQ(platform::is_write_temp_of(GetParam().name, "config.ini"), GetParam().of_config_ini)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRecogniseTest,
    ::testing::Values(NameCase{".karvo-write-config.ini.AbC123", true},
                      NameCase{".karvo-write-config.ini.000000", true},
                      NameCase{".config.ini.AbC123", false},          // the plain hidden form
                      NameCase{".config.ini.backup", false},          // a user's file
                      NameCase{".karvo-write-config.ini.backups", false},
                      NameCase{".karvo-write-client.ini.AbC123", false},  // another file's
                      NameCase{".karvo-write-xconfig.ini.AbC123", false},
                      NameCase{".karvo-write-config.ini.x.AbC123", false},
                      NameCase{".karvo-install-config.ini.AbC123", false},  // the installer's
                      NameCase{".karvo-write-config.ini.AbC12", false},
                      NameCase{".karvo-write-config.ini.AbC-23", false},
                      NameCase{".karvo-write-config.iniXAbC123", false},
                      NameCase{"karvo-write-config.ini.AbC123", false},
                      NameCase{".Karvo-Write-config.ini.AbC123", false},
                      NameCase{"config.ini", false}, NameCase{"", false}));

TEST(WriteTempNameTest, AReplaceWritesThroughTheWriteForm) {
  test_support::TempDir dir;
  const std::string target = (dir / "config.ini").string();
  std::vector<std::string> during;
  ASSERT_TRUE(platform::replace_file_with(target, 0644, [&](int) {
    DIR* folder = ::opendir(dir.path().c_str());
    while (const dirent* entry = folder != nullptr ? ::readdir(folder) : nullptr) {
      if (entry->d_name[0] == '.' && std::string(entry->d_name) != "." &&
          std::string(entry->d_name) != "..") {
        during.push_back(entry->d_name);
      }
    }
    if (folder != nullptr) ::closedir(folder);
    return true;
  }));
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(platform::is_write_temp_of(during[0], "config.ini")) << during[0];
  EXPECT_FALSE(platform::is_install_temp_name(during[0])) << during[0];
}

}  // namespace
