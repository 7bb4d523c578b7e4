// A write of an ini file removes the fresh files that killed writes of the same file left in its
// folder, and nothing else.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile_ini.h"
#include "platform/replace_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A write of target whose process dies after its fresh file is made, before the rename.
void leave_killed_write(const fs::path& target) {
  const pid_t child = ::fork();
  if (child == 0) {
    platform::replace_file_with(target.string(), 0644, [](int) -> bool { ::_exit(0); });
    ::_exit(1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

struct WriteCase {
  const char* name;
  const char* value;  // "1" is the value already there: the write changes nothing
};

class ProfileIniWriteLeftoversTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileIniWriteLeftoversTest, TheFilesOwnLeftoversGoOthersStay) {
  test_support::TempDir dir;
  const fs::path ini = dir.Write("config/config.ini", "[General]\r\nkey=1\r\n");
  const fs::path folder = ini.parent_path();
  leave_killed_write(ini);
  dir.Write("config/.karvo-write-config.ini.AbC123", "half");
  dir.Write("config/.config.ini.backup", "user's");
  dir.Write("config/.config.ini.XyZ789", "user's");
  dir.Write("config/.karvo-write-client.ini.AbC123", "another file's");
  dir.Write("config/sub/.karvo-write-config.ini.AbC123", "another folder's");
  fs::create_directory(folder / ".karvo-write-config.ini.Dir000");
  ASSERT_EQ(names_in(folder).size(), 8u);  // the killed write's fresh file is there

  ASSERT_TRUE(platform::WritePrivateProfileStringW(L"General", L"key",
                                                   fs::path(GetParam().value).wstring().c_str(),
                                                   ini.wstring().c_str()));

  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{".config.ini.XyZ789", ".config.ini.backup",
                                      ".karvo-write-client.ini.AbC123",
                                      ".karvo-write-config.ini.Dir000", "config.ini", "sub"}));
  EXPECT_TRUE(fs::exists(folder / "sub/.karvo-write-config.ini.AbC123"));
  EXPECT_EQ(platform::GetPrivateProfileStringW(L"General", L"key", L"", ini.wstring().c_str()),
            fs::path(GetParam().value).wstring());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileIniWriteLeftoversTest,
                         ::testing::Values(WriteCase{"changed", "2"}, WriteCase{"unchanged", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link stands for the file it points to: the leftovers go in the folder of that file.
TEST(ProfileIniWriteLeftoversLinkTest, ALinkedFilesLeftoversGoInItsOwnFolder) {
  test_support::TempDir dir;
  const fs::path real = dir.Write("real/config.ini", "[General]\r\nkey=1\r\n");
  fs::create_directory(dir / "app");
  fs::create_symlink(real, dir / "app/config.ini");
  dir.Write("real/.karvo-write-config.ini.AbC123", "half");
  dir.Write("app/.karvo-write-config.ini.AbC123", "not the file's folder");

  ASSERT_TRUE(platform::WritePrivateProfileStringW(L"General", L"key", L"2",
                                                   (dir / "app/config.ini").wstring().c_str()));

  EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"config.ini"});
  EXPECT_TRUE(fs::exists(dir / "app/.karvo-write-config.ini.AbC123"));
}

}  // namespace
