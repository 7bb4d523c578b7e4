// The installer's temporary names: the form made, the form recognised, and which writers use it.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/copy_file.h"
#include "platform/file_mode.h"
#include "platform/install_temp_name.h"
#include "platform/replace_file.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> hidden_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

TEST(InstallTempNameTest, PatternLiesBesideTheTargetAndCarriesItsName) {
  EXPECT_EQ(platform::install_temp_pattern("/app/bin/data.pak"),
            "/app/bin/.karvo-install-data.pak.XXXXXX");
  EXPECT_EQ(platform::install_temp_pattern("data.pak"), ".karvo-install-data.pak.XXXXXX");
}

TEST(InstallTempNameTest, ALongNameIsCutToAValidFileName) {
  const std::string pattern = platform::install_temp_pattern("/app/" + std::string(255, 'n'));
  const std::string name = pattern.substr(5);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(platform::is_install_temp_name(name.substr(0, name.size() - 6) + "Ab3dEf"));
}

struct NameCase {
  const char* name;
  bool installer;
};

class RecogniseTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecogniseTest, OnlyTheInstallersFormIsRecognised) {
  EXPECT_EQ(platform::is_install_temp_name(GetParam().name), GetParam().installer)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecogniseTest,
    ::testing::Values(NameCase{".karvo-install-data.pak.Ab3dEf", true},
                      NameCase{".karvo-install-a.b.c.000000", true},
                      NameCase{".karvo-install-.zzZZ99", true},
                      NameCase{".data.pak.Ab3dEf", false},            // a hidden user file
                      NameCase{".unzip-Ab3dEf", false},
                      NameCase{"karvo-install-data.pak.Ab3dEf", false},  // not hidden
                      NameCase{".karvo-install-data.pak", false},       // no random part
                      NameCase{".karvo-install-data.pak.Ab3dE", false},
                      NameCase{".karvo-install-data.pak.Ab3d-f", false},
                      NameCase{".karvo-install-data.pakXAb3dEf", false},
                      NameCase{".Karvo-Install-data.pak.Ab3dEf", false},
                      NameCase{"data.pak", false}, NameCase{"", false}));

// An installer's copy carries the form while it is prepared; a replace of an ini file does not.
TEST(InstallTempNameTest, CopiesCarryTheFormReplacedIniFilesDoNot) {
  test_support::TempDir dir;
  const std::string source = dir.Write("source", "content").string();
  const std::string folder = (dir / "target").string();
  ::mkdir(folder.c_str(), 0755);

  platform::PreparedFile copy =
      platform::prepare_copy(source, folder + "/data.pak", platform::process_umask());
  ASSERT_TRUE(copy.ready());
  std::vector<std::string> names = hidden_names(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(platform::is_install_temp_name(names[0])) << names[0];
  copy.Discard();

  std::vector<std::string> during_replace;
  ASSERT_TRUE(platform::replace_file_with(folder + "/config.ini", 0644, [&](int) {
    during_replace = hidden_names(folder);
    return true;
  }));
  ASSERT_EQ(during_replace.size(), 1u);
  EXPECT_FALSE(platform::is_install_temp_name(during_replace[0])) << during_replace[0];
}

}  // namespace
