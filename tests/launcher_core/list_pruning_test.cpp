// Pruning and digest comparison of served update lists against real temporary folders.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"
#include "platform/mount_point.h"
#include "platform/profile_ini.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/text_helper.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Digest for list entries that must differ from the file on disk, or that have no file at all.
const std::string kOtherMd5 = "00000000000000000000000000000000";

std::wstring wide(const std::string& text) { return tq_common::other_helper::utf8_to_wide(text); }

std::string md5_text(const std::string& text) {
  return tq_common::other_helper::get_string_md5(text.c_str());
}

std::string md5_of(const fs::path& path) {
  return tq_common::other_helper::wide_to_utf8(
      tq_common::other_helper::get_file_md5(path.wstring().c_str()));
}

// One F element of a served list. In these tests type 1 entries are module files, which go to the
// folder in third_party_path, and type 0 entries go to the installation folder.
struct Item {
  std::string name;
  std::string md5;
  int64_t size;
  int type;
};

// The texts go into the XML unescaped, so a name must not hold characters such as & or <.
std::string list_xml(const std::vector<Item>& items) {
  std::string xml = "<List><Product>";
  for (const Item& item : items) {
    xml += "<F><N>" + item.name + "</N><M>" + item.md5 + "</M><L>" + std::to_string(item.size) +
           "</L><URL>http://127.0.0.1/f</URL><TP>" + std::to_string(item.type) + "</TP></F>";
  }
  return xml + "</Product></List>";
}

class ListPruningTest : public update_test_kit::ServedListTest {
 protected:
  // LauncherFilesNeverCountAsAnInstallation puts a file of this name on disk, so the two must
  // agree.
  ListPruningTest() { core.launcher_exe_name = L"karvolauncher.exe"; }

  int Serve(const std::vector<Item>& items) { return ServeList(list_xml(items)); }

  // Keeps the order of update_list, so comparing the result checks the order of the entries as
  // well as their names.
  std::vector<std::string> Names() const {
    std::vector<std::string> result;
    for (const UpdateEntry& e : core.update_list) {
      result.push_back(tq_common::other_helper::wide_to_utf8(e.name));
    }
    return result;
  }

  // Matches the exact spelling of the list, backslashes included, and gives null when no entry has
  // it. The pointer goes into update_list and holds only until that list changes.
  const UpdateEntry* Find(const std::string& name) const {
    for (const UpdateEntry& e : core.update_list) {
      if (e.name == wide(name)) return &e;
    }
    return nullptr;
  }

  // The default "<absent>" tells a missing key from an empty value. The path is read at each call,
  // so tests that point config_ini_path elsewhere still read the right file.
  std::wstring Ini(const wchar_t* section, const wchar_t* key) const {
    return platform::GetPrivateProfileStringW(section, key, L"<absent>",
                                              core.config_ini_path.c_str());
  }

  // Parent of the module folders, apart from the installation folder.
  TempDir modules;
};

// Packages and single files of both kinds.
std::vector<Item> full_list() {
  // The sizes add up to 360 and those of the two packages to 300, so total_bytes shows which
  // entries were kept. Tests also rely on the order: index 3 is libcef.so.
  return {{"product.zip", kOtherMd5, 100, 0},
          {"third_party.zip", kOtherMd5, 200, 1},
          {"bin\\data.pak", kOtherMd5, 10, 0},
          {"cef\\libcef.so", kOtherMd5, 20, 1},
          {"karvogc.exe", kOtherMd5, 30, 0}};
}

TEST_F(ListPruningTest, FirstInstallationKeepsOnlyThePackages) {
  const fs::path module_dir = modules / "karvo_cef";
  // A subfolder without files does not save the module folder: it still counts as empty and is
  // removed.
  fs::create_directories(module_dir / "empty_sub");
  core.third_party_path = module_dir.wstring();
  EXPECT_EQ(Serve(full_list()), kUpdateNeeded);
  EXPECT_EQ(Names(), (std::vector<std::string>{"product.zip", "third_party.zip"}));
  // 100 + 200: the sizes of the three single files no longer count.
  EXPECT_EQ(core.total_bytes, 300);
  EXPECT_FALSE(fs::exists(module_dir));  // an empty module folder is removed
  EXPECT_TRUE(core.third_party_files.empty());
  // The key becomes 1 when the served list holds a type 1 entry.
  EXPECT_EQ(Ini(L"General", L"CustomModulePath"), L"1");
}

TEST_F(ListPruningTest, InstalledProductUpdatesSingleFilesIntoTheModuleFolder) {
  // This one file makes the product count as installed, so the packages go and the single files
  // stay, the reverse of a first installation.
  install.Write("bin/data.pak", "old data");
  const fs::path module_dir = modules / "karvo_cef";
  fs::create_directories(module_dir / "cef");
  std::ofstream(module_dir / "cef" / "libcef.so") << "current module";
  std::ofstream(module_dir / "other.dat") << "x";
  core.third_party_path = module_dir.wstring();

  std::vector<Item> items = full_list();
  items.push_back({"cef\\new.so", kOtherMd5, 40, 1});
  // Index 3 is cef\libcef.so. Its digest now matches the file in the module folder, so the entry
  // drops out, while new.so has no file there and stays.
  items[3].md5 = md5_of(module_dir / "cef" / "libcef.so");  // current in the module folder
  EXPECT_EQ(Serve(items), kUpdateNeeded);

  EXPECT_EQ(Names(), (std::vector<std::string>{"bin\\data.pak", "karvogc.exe", "cef\\new.so"}));
  // The entry's name keeps the list's backslash, while target_path gets a slash and starts at the
  // module folder. The type 0 entry below starts at exe_dir.
  EXPECT_EQ(Find("cef\\new.so")->target_path, module_dir.wstring() + L"/cef/new.so");
  EXPECT_EQ(Find("bin\\data.pak")->target_path, core.exe_dir + L"/bin/data.pak");
  EXPECT_EQ(core.total_bytes, 10 + 30 + 40);
  // The scan lists what lies in the module folder, named in the list or not: libcef.so and
  // other.dat.
  EXPECT_EQ(core.third_party_files.size(), 2u);
  EXPECT_EQ(Ini(L"General", L"CustomModulePath"), L"1");
}

// The launcher's own files are there before any installation.
TEST_F(ListPruningTest, LauncherFilesNeverCountAsAnInstallation) {
  // The path is set although the folder does not exist. NoModuleFolderLeavesTheListToTheDigests
  // sets none, and there the single files stay in the list.
  core.third_party_path = (modules / "karvo_cef").wstring();
  for (const std::string present : {"getmacaddress.bat", "launcher.exe", "karvolauncher.exe"}) {
    SCOPED_TRACE(present);
    // A new folder for each name, so that a file from an earlier round cannot make the product
    // look installed.
    TempDir folder;
    fs::create_directories(folder / "config");
    std::ofstream(folder / present) << "x";
    core.exe_dir = folder.path().wstring();
    core.config_ini_path = core.exe_dir + L"/config/config.ini";
    core.Reset();
    // The list spells the name in other letter case.
    std::string listed = present;
    // "launcher.exe" is listed as "Launcher.exe", for instance, while the file on disk keeps its
    // small letter.
    listed[0] = static_cast<char>(std::toupper(listed[0]));
    EXPECT_EQ(Serve({{"product.zip", kOtherMd5, 100, 0}, {listed, kOtherMd5, 5, 0},
                     {"bin\\data.pak", kOtherMd5, 10, 0}}),
              kUpdateNeeded);
    // If the launcher's file counted as an installation, product.zip would go and bin\data.pak
    // would stay.
    EXPECT_EQ(Names(), std::vector<std::string>{"product.zip"});
  }
}

// data.pak is installed and differs from the list, yet it is dropped because this list has no
// product.zip. A zip of another name is kept.
TEST_F(ListPruningTest, InstalledProductWithoutPackageDropsEverySingleProductFile) {
  install.Write("bin/data.pak", "old");
  core.third_party_path = (modules / "karvo_cef").wstring();
  EXPECT_EQ(Serve({{"bin\\data.pak", kOtherMd5, 10, 0}, {"other.zip", kOtherMd5, 7, 0}}),
            kUpdateNeeded);
  EXPECT_EQ(Names(), std::vector<std::string>{"other.zip"});
}

TEST_F(ListPruningTest, NoModuleFolderLeavesTheListToTheDigests) {
  EXPECT_EQ(Serve(full_list()), kUpdateNeeded);
  // With no module path set, packages and single files stay side by side. Nothing is installed, so
  // the digests remove nothing either: 100 + 200 + 10 + 20 + 30 = 360.
  EXPECT_EQ(Names().size(), full_list().size());
  EXPECT_EQ(core.total_bytes, 360);
  EXPECT_EQ(Ini(L"General", L"CustomModulePath"), L"1");
}

// The installation folder named in other letter case is another folder here, and is not scanned.
TEST_F(ListPruningTest, ModuleFolderEqualToTheInstallationIgnoringCaseIsNotScanned) {
  const fs::path game = modules / "Game";
  // Two separate folders on a case-sensitive file system. Only GAME holds a module file.
  const fs::path other_case = modules / "GAME";
  fs::create_directories(game / "config");
  fs::create_directories(other_case / "cef");
  std::ofstream(other_case / "cef" / "libcef.so") << "module";
  core.exe_dir = game.wstring();
  core.config_ini_path = core.exe_dir + L"/config/config.ini";
  core.third_party_path = other_case.wstring();
  EXPECT_EQ(Serve({{"cef\\libcef.so", kOtherMd5, 20, 1}, {"third_party.zip", kOtherMd5, 200, 1}}),
            kUpdateNeeded);
  EXPECT_TRUE(core.third_party_files.empty());
  // A scan would have found libcef.so and kept the single module file. Without one the modules
  // count as not installed, so only their package stays.
  EXPECT_EQ(Names(), std::vector<std::string>{"third_party.zip"});
  EXPECT_TRUE(fs::exists(other_case / "cef" / "libcef.so"));
}

TEST_F(ListPruningTest, DigestComparisonRemovesCurrentFiles) {
  install.Write("upper.dat", "upper");
  install.Write("lower.dat", "lower");
  install.Write("changed.dat", "changed");
  install.Write("hot.dat", "hot");
  install.Write("hot_other.dat", "hot other");
  install.Write("sub/hot_case.dat", "hot case");
  fs::create_directories(install / "folder.dat");  // cannot be read as a file
  // upper.dat is listed with the digest as md5_of gives it, this one in small letters. Both must
  // match, so the comparison ignores letter case.
  std::string lower = md5_of(install / "lower.dat");
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  std::string hot_value = md5_of(install / "hot.dat");
  for (char& c : hot_value) c = static_cast<char>(std::tolower(c));
  // A value in the hot_update section that equals the digest of the local file makes that file
  // current, even though the list names another digest.
  platform::WritePrivateProfileStringW(L"hot_update", L"hot.dat", wide(hot_value).c_str(),
                                       core.config_ini_path.c_str());
  // The recorded value is not the digest of the local file, so the record does not help and
  // hot_other.dat stays in the list.
  platform::WritePrivateProfileStringW(L"Hot_Update", L"hot_other.dat", wide(kOtherMd5).c_str(),
                                       core.config_ini_path.c_str());
  // The key is in capitals and the list has small letters: the lookup must ignore case, but the
  // backslash is the same in both.
  platform::WritePrivateProfileStringW(L"hot_update", L"SUB\\HOT_CASE.DAT",
                                       wide(md5_of(install / "sub/hot_case.dat")).c_str(),
                                       core.config_ini_path.c_str());

  // Each size is a different power of two, so the total names exactly one set of entries: 4 + 16 +
  // 64 + 128 = 212 for the four that stay.
  EXPECT_EQ(Serve({{"upper.dat", md5_of(install / "upper.dat"), 1, 0},
                   {"lower.dat", lower, 2, 0},
                   {"changed.dat", kOtherMd5, 4, 0},
                   {"hot.dat", kOtherMd5, 8, 0},
                   {"hot_other.dat", kOtherMd5, 16, 0},
                   {"sub\\hot_case.dat", kOtherMd5, 32, 0},
                   {"folder.dat", kOtherMd5, 64, 0},
                   {"missing.dat", kOtherMd5, 128, 0}}),
            kUpdateNeeded);
  EXPECT_EQ(Names(), (std::vector<std::string>{"changed.dat", "hot_other.dat", "folder.dat",
                                               "missing.dat"}));
  EXPECT_EQ(core.total_bytes, 4 + 16 + 64 + 128);
  // Each entry here is of type 0, so the key is 0.
  EXPECT_EQ(Ini(L"General", L"CustomModulePath"), L"0");

  // IsHotUpdated gives the answers the comparison used.
  const std::wstring hot_local = wide(md5_of(install / "hot.dat"));
  EXPECT_TRUE(core.IsHotUpdated(L"hot.dat", hot_local.c_str()));
  EXPECT_TRUE(core.IsHotUpdated(L"HOT.DAT", hot_local.c_str()));
  EXPECT_TRUE(core.IsHotUpdated(L"sub\\hot_case.dat",
                                wide(md5_of(install / "sub/hot_case.dat")).c_str()));
  EXPECT_FALSE(core.IsHotUpdated(L"hot_other.dat", hot_local.c_str()));
  // No key and an empty digest must not be taken as two equal values.
  EXPECT_FALSE(core.IsHotUpdated(L"missing.dat", L""));
}

TEST_F(ListPruningTest, AllCurrentEndsWithAnEmptyList) {
  install.Write("a.dat", "a");
  install.Write("b.dat", "b");
  EXPECT_EQ(Serve({{"a.dat", md5_of(install / "a.dat"), 1, 0},
                   {"b.dat", md5_of(install / "b.dat"), 1, 1}}),
            kUpdateNone);
  EXPECT_TRUE(core.update_list.empty());
  EXPECT_EQ(core.total_bytes, 0);
  // b.dat is of type 1. The key follows the served list and not what is left of it, so it is 1
  // although the update list is empty. The second list has type 0 only and turns it back to 0.
  EXPECT_EQ(Ini(L"General", L"CustomModulePath"), L"1");
  core.Reset();
  EXPECT_EQ(Serve({{"a.dat", md5_of(install / "a.dat"), 1, 0}}), kUpdateNone);
  EXPECT_EQ(Ini(L"General", L"CustomModulePath"), L"0");
}

// A file left to download is an update, whatever the sizes: a negative size is no size (its
// entry is dropped) and the total stops at the largest number instead of wrapping.
TEST_F(ListPruningTest, SizesNeverCancelOrWrapTheTotal) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::vector<std::string> left;
    int64_t total;
  };
  const Case cases[] = {
      {"negative beside positive", {{"a.dat", kOtherMd5, 5, 0}, {"b.dat", kOtherMd5, -5, 0}},
       {"a.dat"}, 5},
      {"largest and one", {{"a.dat", kOtherMd5, INT64_MAX, 0}, {"b.dat", kOtherMd5, 1, 0}},
       {"a.dat", "b.dat"}, INT64_MAX},
      {"largest twice",
       {{"a.dat", kOtherMd5, INT64_MAX, 0}, {"b.dat", kOtherMd5, INT64_MAX, 0},
        {"c.dat", kOtherMd5, 3, 0}},
       {"a.dat", "b.dat", "c.dat"}, INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core.Reset();
    EXPECT_EQ(Serve(c.items), kUpdateNeeded);
    EXPECT_EQ(Names(), c.left);
    EXPECT_EQ(core.total_bytes, c.total);
  }
}

// Entries that a derived engine puts in the list itself are still downloaded, of any size.
TEST_F(ListPruningTest, AnyEntryLeftIsAnUpdate) {
  for (const int64_t size : {int64_t{0}, int64_t{-5}, INT64_MIN}) {
    SCOPED_TRACE(size);
    core.Reset();
    UpdateEntry entry;
    entry.name = L"missing.dat";
    entry.target_path = core.exe_dir + L"/missing.dat";
    entry.md5 = wide(kOtherMd5);
    entry.size = size;
    core.update_list.push_back(entry);
    EXPECT_EQ(core.CompareDigests(), kUpdateNeeded);
    EXPECT_EQ(core.update_list.size(), 1u);
    EXPECT_EQ(core.total_bytes, 0);
  }
}

// A tmpfs mounted inside a temporary folder stands for a drive.
class DriveRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    if (mount("karvo-test", root.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounted = true;
    fs::create_directories(root / "Games" / "Karvo" / "config");
    fs::create_directories(root / "sub" / "folder.dll");
    std::ofstream(root / "sub" / "x.dll") << "x";
    std::ofstream(root / "sub" / "product.dll") << "p";
    std::ofstream(root / "Games" / "Karvo" / "sub.dll") << "installed";
    core.exe_dir = (root / "Games" / "Karvo").wstring();
    core.config_ini_path = core.exe_dir + L"/config/config.ini";
    core.product_type = "0";
    // Each entry lists the digest of the file of its name.
    for (const auto& [name, content, type] : std::vector<std::tuple<std::wstring, std::string, int>>{
             {L"sub\\x.dll", "x", 1}, {L"sub/folder.dll", "", 1}, {L"sub\\product.dll", "p", 0},
             {L"sub.dll", "installed", 1}}) {
      AddEntry(name, md5_text(content), type);
    }
  }
  void AddEntry(const std::wstring& name, const std::string& md5, int type = 1) {
    UpdateEntry entry;
    entry.name = name;
    entry.md5 = wide(md5);
    entry.type = type;
    core.update_list.push_back(entry);
  }
  void TearDown() override {
    if (mounted) umount2(root.c_str(), MNT_DETACH);
  }

  // Must stay above root, whose initializer uses it.
  TempDir dir;
  fs::path root = dir / "drive";
  bool mounted = false;
  LauncherCoreWrapper core;
};

TEST_F(DriveRootTest, DeletesModuleFilesFromTheRootOfTheMount) {
  // Without this the test would prove nothing: CleanDriveRoot has to see the tmpfs as the drive,
  // not the file system around it.
  ASSERT_EQ(platform::mount_point_of(root.string()), root.string());
  core.CleanDriveRoot();
  EXPECT_FALSE(fs::exists(root / "sub" / "x.dll"));
  EXPECT_TRUE(fs::is_directory(root / "sub" / "folder.dll"));
  EXPECT_TRUE(fs::exists(root / "sub" / "product.dll"));
  EXPECT_TRUE(fs::exists(root / "Games" / "Karvo" / "sub.dll"));
  // Cleaning deletes files only; the entries stay in the list for the update.
  EXPECT_EQ(core.update_list.size(), 4u);
}

// Only a regular file with the listed content, reached without a link, is deleted: anything
// else at the path is the user's.
TEST_F(DriveRootTest, DeletesOnlyACopyOfTheListedFileReachedWithoutALink) {
  const std::string module = "module content";
  const std::string module_md5 = md5_text(module);
  TempDir outside;  // another file system's folder, reached through a link
  fs::create_directories(outside / "alice");
  std::ofstream(outside / "alice" / "notes.txt") << module;
  auto write = [this](const fs::path& relative, const std::string& content) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << content;
  };
  write("alice/notes.txt", "the user's own notes");
  write("alice/module.dll", module);
  write("lower.dll", module);
  write("deep/er/y.dll", module);
  write("real/x.dll", module);
  fs::create_directory_symlink("real", root / "linked");
  fs::create_directory_symlink(outside.path(), root / "out");
  fs::create_symlink(root / "real" / "x.dll", root / "last.dll");
  ASSERT_EQ(mkfifo((root / "pipe.dll").c_str(), 0600), 0);

  struct Case {
    std::wstring name;
    std::string md5;
    fs::path path;  // what the name reaches
    bool removed;
  };
  const std::vector<Case> cases = {
      {L"alice/notes.txt", module_md5, root / "alice" / "notes.txt", false},
      {L"alice\\module.dll", module_md5, root / "alice" / "module.dll", true},
      {L"lower.dll", tq_common::other_helper::string_to_lower(module_md5.c_str()), root / "lower.dll", true},
      {L"deep\\er/y.dll", module_md5, root / "deep" / "er" / "y.dll", true},
      {L"linked/x.dll", module_md5, root / "real" / "x.dll", false},
      {L"out/alice/notes.txt", module_md5, outside / "alice" / "notes.txt", false},
      {L"last.dll", module_md5, root / "last.dll", false},
      {L"pipe.dll", md5_text(""), root / "pipe.dll", false},
  };
  core.update_list.clear();
  for (const Case& c : cases) AddEntry(c.name, c.md5);
  core.CleanDriveRoot();

  for (const Case& c : cases) {
    SCOPED_TRACE(tq_common::other_helper::wide_to_utf8(c.name));
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), !c.removed);
  }
  EXPECT_TRUE(fs::is_symlink(root / "last.dll"));
  EXPECT_TRUE(fs::exists(root / "real" / "x.dll"));
  EXPECT_EQ(core.update_list.size(), cases.size());
}

TEST_F(DriveRootTest, LeavesTheRootAloneForTheOtherEditionOrAnInstallationAtTheRoot) {
  core.product_type = "2";
  core.CleanDriveRoot();
  EXPECT_TRUE(fs::exists(root / "sub" / "x.dll"));
  // Back to the edition that does clean, so that the second check depends on exe_dir alone.
  core.product_type = "0";
  core.exe_dir = root.wstring();
  core.CleanDriveRoot();
  EXPECT_TRUE(fs::exists(root / "sub" / "x.dll"));
}

// On the file system mounted at "/" nothing is deleted.
TEST(DriveRootOfSlashTest, DeletesNothing) {
  TempDir dir;
  if (platform::mount_point_of(dir.path().string()) != "/") {
    GTEST_SKIP() << "the temporary folder is not on the root file system";
  }
  fs::create_directories(dir / "Game");
  const fs::path victim = dir.Write("victim.dll", "keep");
  LauncherCoreWrapper core;
  core.exe_dir = (dir / "Game").wstring();
  UpdateEntry entry;
  // For example /tmp/x/victim.dll is listed as tmp/x/victim.dll. A regular file of type 1 is what
  // the tmpfs test sees deleted, so only the mount point "/" keeps this one.
  entry.name = wide(victim.string().substr(1));  // relative to "/"
  entry.type = 1;
  core.update_list.push_back(entry);
  core.CleanDriveRoot();
  EXPECT_TRUE(fs::exists(victim));
}

}  // namespace
