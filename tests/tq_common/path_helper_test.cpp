#include "tq_common/other/path_helper.h"

#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tq_common/other/text_helper.h"

extern char** environ;

namespace oh = tq_common::other_helper;
namespace fs = std::filesystem;

namespace {

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

std::string own_path() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(PathHelperCutting, FolderNameAndStem) {
  struct Case {
    std::wstring path, dir, name, stem;
  } cases[] = {
      {L"abc", L"", L"", L""},
      {L"C:\\dir\\", L"C:\\dir\\", L"", L""},
      {L"C:\\dir\\file.txt", L"C:\\dir\\", L"file.txt", L"file"},
      {L"a\\b/c", L"a\\", L"b/c", L"b/c"},
      {L"x/y/z.zip", L"x/y/", L"z.zip", L"z"},
      {L"C:\\x\\launcher.1.exe", L"C:\\x\\", L"launcher.1.exe", L"launcher"},
      {L"C:\\x\\README", L"C:\\x\\", L"README", L"README"},
      {L"C:\\x\\.cfg", L"C:\\x\\", L".cfg", L""},
      {L"/opt/karvo/karvolauncher.exe", L"/opt/karvo/", L"karvolauncher.exe", L"karvolauncher"},
      {L"/app.exe", L"/", L"app.exe", L"app"},
      {L"/opt/karvo/", L"/opt/karvo/", L"", L""},
      {L"", L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oh::get_file_dir(c.path), c.dir) << c.path;
    EXPECT_EQ(oh::get_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(oh::get_file_name_no_ext(c.path), c.stem) << c.path;
    EXPECT_EQ(oh::get_file_name_ansi(oh::wide_to_ansi(c.path.c_str())),
              oh::wide_to_ansi(c.name.c_str()))
        << c.path;
  }
}

TEST(PathHelperCutting, RemoveFileSpecKeepsTheRoot) {
  EXPECT_EQ(oh::remove_file_spec(L"/dir/app.exe"), L"/dir");
  EXPECT_EQ(oh::remove_file_spec(L"/app.exe"), L"/");
  EXPECT_EQ(oh::remove_file_spec(L"/"), L"/");
  EXPECT_EQ(oh::remove_file_spec(L"app.exe"), L"");
  EXPECT_EQ(oh::remove_file_spec(L""), L"");
}

TEST(PathHelperModule, ExecutableFolderAndName) {
  const fs::path exe = own_path();
  EXPECT_EQ(oh::get_exe_dir(), oh::ansi_to_wide(exe.parent_path().c_str()));
  EXPECT_EQ(oh::get_module_dir(nullptr), oh::get_exe_dir());
  EXPECT_EQ(oh::get_exe_name(), L"path_helper_test");
  EXPECT_EQ(oh::get_exe_name_ansi(), "path_helper_test");
}

TEST(PathHelperModule, AddressInASharedLibrary) {
  void* symbol = dlsym(RTLD_DEFAULT, "iconv_open");
  ASSERT_NE(symbol, nullptr);
  const std::wstring dir = oh::get_module_dir(symbol);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), L'/');
  EXPECT_TRUE(fs::exists(oh::wide_to_ansi(dir.c_str()) + "/libc.so.6")) << dir;
  // An address inside the executable is the executable.
  EXPECT_EQ(oh::get_module_dir(reinterpret_cast<HMODULE>(&own_path)), oh::get_exe_dir());
}

// Started as the child of LongExecutablePathIsNotCut: report what it finds about itself and
// leave before any test runs.
const bool kRunAsChild = [] {
  const char* out = getenv("PATH_HELPER_CHILD_OUT");
  if (out == nullptr) return false;
  std::ofstream(out) << oh::wide_to_utf8(oh::get_exe_dir()) << "\n"
                     << oh::wide_to_utf8(oh::get_exe_name()) << "\n";
  _exit(0);
}();

TEST(PathHelperModule, LongExecutablePathIsNotCut) {
  test_support::TempDir temp;
  fs::path dir = temp.path();
  for (int i = 0; i < 8; ++i) dir /= std::string(40, static_cast<char>('a' + i)) + "\xE7\x9B\xAE";
  fs::create_directories(dir);
  const fs::path copy = dir / "karvo launcher.exe";
  fs::copy_file(own_path(), copy);
  ASSERT_GT(copy.native().size(), 300u);

  const std::string report = (temp.path() / "report.txt").string();
  const std::string env_entry = "PATH_HELPER_CHILD_OUT=" + report;
  char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(env_entry.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, envp), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(report);
  std::string reported_dir, reported_name;
  std::getline(in, reported_dir);
  std::getline(in, reported_name);
  // The child runs in the C locale: its ANSI code page is UTF-8, so the name decodes whole.
  EXPECT_EQ(reported_dir, dir.string());
  EXPECT_EQ(reported_name, "karvo launcher.exe");
}

TEST(PathHelperAppData, XdgDataHomeThenHome) {
  ScopedEnv home("HOME", "/home/player");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/player/");
    EXPECT_EQ(oh::get_local_appdata_dir(), L"/data/player");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(oh::get_local_appdata_dir(), L"/home/player/.local/share");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(oh::get_local_appdata_dir(), L"/home/player/.local/share");
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(oh::get_local_appdata_dir(), L"");
  }
}

}  // namespace
