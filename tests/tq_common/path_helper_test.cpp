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
#include "support/update_copy_lock.h"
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

// File-system paths cut at "/" only: a "\\" is part of a folder's or a file's name.
TEST(PathHelperCutting, FileSystemPathsCutAtSlashOnly) {
  struct Case {
    std::wstring path, dir, name, stem;
  } cases[] = {
      {L"/tmp/a\\b/app/karvolauncher.exe", L"/tmp/a\\b/app/", L"karvolauncher.exe",
       L"karvolauncher"},
      {L"/tmp/a\\b/app/update/sub/x.1.bin", L"/tmp/a\\b/app/update/sub/", L"x.1.bin", L"x"},
      {L"/tmp/app/a\\b.exe", L"/tmp/app/", L"a\\b.exe", L"a\\b"},
      {L"/tmp/a\\b/", L"/tmp/a\\b/", L"", L""},
      {L"/app.exe", L"/", L"app.exe", L"app"},
      {L"a\\b", L"", L"", L""},
      {L"", L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oh::get_path_dir(c.path), c.dir) << c.path;
    EXPECT_EQ(oh::get_path_name(c.path), c.name) << c.path;
    EXPECT_EQ(oh::get_path_name_no_ext(c.path), c.stem) << c.path;
    EXPECT_EQ(oh::get_path_name_ansi(oh::wide_to_ansi(c.path.c_str())),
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

// Started as the child of the tests below: report what it finds about itself (after removing
// its own file when asked to) and leave before any test runs.
const bool kRunAsChild = [] {
  const char* out = getenv("PATH_HELPER_CHILD_OUT");
  if (out == nullptr) return false;
  if (getenv("PATH_HELPER_CHILD_UNLINK") != nullptr) unlink(own_path().c_str());
  std::ofstream(out) << oh::wide_to_utf8(oh::get_exe_dir()) << "\n"
                     << oh::wide_to_utf8(oh::get_exe_name()) << "\n"
                     << oh::get_exe_name_ansi() << "\n";
  _exit(0);
}();

struct ChildReport {
  std::string dir, name, name_ansi;
};

// Runs a copy of this program at copy as a child (see kRunAsChild) and returns its report:
// get_exe_dir, get_exe_name and get_exe_name_ansi, one line each.
ChildReport run_child(const fs::path& copy, const fs::path& report,
                                              bool unlink_itself) {
  fs::copy_file(own_path(), copy);
  const std::string out_entry = "PATH_HELPER_CHILD_OUT=" + report.string();
  std::string unlink_entry = "PATH_HELPER_CHILD_UNLINK=1";
  char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(out_entry.c_str()),
                  unlink_itself ? &unlink_entry[0] : nullptr, nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, envp) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "child " << copy << " did not run";
  }
  std::ifstream in(report);
  ChildReport lines;
  std::getline(in, lines.dir);
  std::getline(in, lines.name);
  std::getline(in, lines.name_ansi);
  return lines;
}

TEST(PathHelperModule, LongExecutablePathIsNotCut) {
  test_support::TempDir temp;
  fs::path dir = temp.path();
  for (int i = 0; i < 8; ++i) dir /= std::string(40, static_cast<char>('a' + i)) + "\xE7\x9B\xAE";
  fs::create_directories(dir);
  const fs::path copy = dir / "karvo launcher.exe";
  ASSERT_GT(copy.native().size(), 300u);

  const auto reported = run_child(copy, temp.path() / "report.txt", false);
  // The child runs in the C locale: its ANSI code page is UTF-8, so the name decodes whole.
  EXPECT_EQ(reported.dir, dir.string());
  EXPECT_EQ(reported.name, "karvo launcher.exe");
}

// "\\" is a legal character of a Linux folder name: the executable's folder and name are cut at
// its last "/" only.
TEST(PathHelperModule, ExecutableInAFolderNamedWithABackslash) {
  test_support::TempDir temp;
  const fs::path dir = temp.path() / "a\\b" / "app";
  fs::create_directories(dir);
  const auto reported = run_child(dir / "karvolauncher.exe", temp.path() / "report.txt", false);
  EXPECT_EQ(reported.dir, dir.string());
  EXPECT_EQ(reported.name, "karvolauncher.exe");
  EXPECT_EQ(reported.name_ansi, "karvolauncher.exe");
}

// The update copy removes its own file at start (a running file can be removed here); the
// executable's name stays what it was, as the kernel's " (deleted)" mark is no part of it.
TEST(PathHelperModule, RemovedExecutableKeepsItsName) {
  test_support::UpdateCopyLock copy_lock;  // the child runs under the update copy's name
  test_support::TempDir temp;
  const auto reported = run_child(temp.path() / "__update__.exe", temp.path() / "report.txt", true);
  EXPECT_FALSE(fs::exists(temp.path() / "__update__.exe"));
  EXPECT_EQ(reported.dir, temp.path().string());
  EXPECT_EQ(reported.name, "__update__.exe");
}

// A file whose name really ends in " (deleted)" keeps all of it.
TEST(PathHelperModule, NameEndingInDeletedMarkIsKept) {
  test_support::TempDir temp;
  const auto reported = run_child(temp.path() / "app (deleted)", temp.path() / "report.txt", false);
  EXPECT_EQ(reported.name, "app (deleted)");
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
