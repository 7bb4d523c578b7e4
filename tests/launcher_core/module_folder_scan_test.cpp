// The listing of the module folder: a listing that breaks off before any file was listed removes
// nothing, and the fresh files of installs cut short are no module files.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "support/install_temporaries.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace {

namespace fs = std::filesystem;

// An engine whose module folder is module/ beside the installation app/.
struct ModuleFolder {
  explicit ModuleFolder(const fs::path& root) : app(root / "app"), module(root / "module") {
    fs::create_directories(app);
    fs::create_directories(module);
    core.exe_dir = app.wstring();
    core.third_party_path = module.wstring();
  }

  fs::path app;
  fs::path module;
  LauncherCoreWrapper core;
};

std::vector<std::wstring> names_of(const std::list<UpdateEntry>& entries) {
  std::vector<std::wstring> names;
  for (const UpdateEntry& entry : entries) names.push_back(entry.name);
  return names;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Runs check in a child process that has dropped to the user nobody; true when it returned true.
bool as_nobody(const std::function<bool()>& check) {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(user->pw_gid, user->pw_gid,
                                                                     user->pw_gid) == 0 &&
                         ::setresuid(user->pw_uid, user->pw_uid, user->pw_uid) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// --- A listing that breaks off ---

struct BreakCase {
  const char* name;
  bool as_nobody;  // the scan runs as a user without rights
  // Lays out the module folder so that listing it fails at its only entry, which it returns.
  fs::path (*lay_out)(const fs::path& root, const fs::path& module);
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

// A link to itself: its type cannot be read (ELOOP).
fs::path link_loop(const fs::path&, const fs::path& module) {
  fs::create_symlink("loop", module / "loop");
  return module / "loop";
}

// A link into a folder that the user cannot search: its type cannot be read (EACCES). The module
// folder is the user's, so a removal of its content would succeed.
fs::path link_out_of_reach(const fs::path& root, const fs::path& module) {
  const passwd* user = ::getpwnam("nobody");
  test_support::write_file(root / "closed" / "file", "secret");
  fs::permissions(root / "closed", fs::perms::owner_all);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  if (user == nullptr || ::chown(module.c_str(), user->pw_uid, user->pw_gid) != 0) return fs::path();
  fs::create_symlink(root / "closed" / "file", module / "reach");
  return module / "reach";
}

class BrokenListingTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BrokenListingTest, RemovesNothingAndFindsNoModuleFiles) {
  test_support::TempDir dir;
  ModuleFolder folder(dir.path());
  const fs::path entry = GetParam().lay_out(dir.path(), folder.module);
  ASSERT_FALSE(entry.empty());

  auto scan = [&folder] { return folder.core.ScanThirdPartyFolder(); };
  const bool found = GetParam().as_nobody ? as_nobody(scan) : scan();

  EXPECT_FALSE(found);
  EXPECT_TRUE(fs::is_directory(folder.module));
  EXPECT_TRUE(present(entry));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenListingTest,
    ::testing::Values(BreakCase{"link_loop", false, link_loop},
                      BreakCase{"link_out_of_reach_as_nobody", true, link_out_of_reach}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that lists whole and holds no file is still removed with its folders.
TEST(ModuleFolderScanTest, AnEmptyFolderIsRemoved) {
  test_support::TempDir dir;
  ModuleFolder folder(dir.path());
  fs::create_directories(folder.module / "sub" / "deeper");

  EXPECT_FALSE(folder.core.ScanThirdPartyFolder());
  EXPECT_FALSE(present(folder.module));
}

// --- Fresh files of installs cut short ---

TEST(ModuleFolderScanTest, AFreshFileLeftByACopyCutShortIsNoModuleFile) {
  test_support::TempDir dir;
  ModuleFolder folder(dir.path());
  test_support::write_file(folder.module / "lib.so", "module library");
  const fs::path source = dir.Write("source.so", "new module library");
  const fs::path left = test_support::leave_cut_short_copy(source, folder.module / "plugin.so");
  ASSERT_FALSE(left.empty());

  EXPECT_TRUE(folder.core.ScanThirdPartyFolder());
  EXPECT_EQ(names_of(folder.core.third_party_files), std::vector<std::wstring>{L"lib.so"});
}

// Only fresh files: no module file, and the folder stays (such a file may belong to a run in
// progress; the next update run removes it when it is a leftover).
TEST(ModuleFolderScanTest, AFolderHoldingOnlyFreshFilesHasNoModuleFilesAndStays) {
  test_support::TempDir dir;
  ModuleFolder folder(dir.path());
  fs::create_directories(folder.module / "sub");
  const fs::path source = dir.Write("source.so", "new module library");
  const fs::path left = test_support::leave_cut_short_copy(source, folder.module / "sub" / "a.so");
  ASSERT_FALSE(left.empty());

  EXPECT_FALSE(folder.core.ScanThirdPartyFolder());
  EXPECT_TRUE(folder.core.third_party_files.empty());
  EXPECT_TRUE(present(left));
}

}  // namespace
