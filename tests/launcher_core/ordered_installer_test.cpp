/*
 * Checks against real files that OrderedInstaller puts copies in place in the order of the Add
 * calls. The fixture makes three times as many pairs as the queue holds, so Add has to go on while
 * earlier copies are being finished. A failure can show up in a later Add or only in Finish, and
 * it stops the copies that come after it. The tests therefore read the targets only after Finish
 * or a failure, and look for hidden files that a stopped or finished run left behind.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/ordered_installer.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using launcher_core::OrderedInstaller;

namespace {

// A missing file gives a text that no test writes, so it cannot pass for an empty file.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names that start with a dot are how these tests recognize unfinished copies. The search covers
// subfolders, since such a copy may lie beside its target.
std::vector<std::string> hidden_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().string());
  }
  return found;
}

// Sources src/N and old targets app/N for count files; more than the installer queues at once.
class OrderedInstallerTest : public ::testing::Test {
 protected:
  // The failure cases below use 47 as the last index, which holds while kMaxQueued is 16: 3 * 16 -
  // 1 = 47. A change of that limit needs a change there too.
  static constexpr int kCount = 3 * static_cast<int>(OrderedInstaller::kMaxQueued);

  void SetUp() override {
    for (int i = 0; i < kCount; ++i) {
      dir_.Write("src/" + std::to_string(i), "new " + std::to_string(i));
      dir_.Write("app/" + std::to_string(i), "old " + std::to_string(i));
    }
  }
  std::string Source(int i) const { return (dir_ / "src" / std::to_string(i)).string(); }
  std::string Target(int i) const { return (dir_ / "app" / std::to_string(i)).string(); }

  test_support::TempDir dir_;
};

TEST_F(OrderedInstallerTest, PutsEveryCopyInPlaceAndTheLaterOfTwoOnOneTargetWins) {
  OrderedInstaller installer;
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(installer.Add(Source(i), Target(i)));
  // Target 0 has already been given "new 0" by the loop; this later pair must win.
  ASSERT_TRUE(installer.Add(Source(1), Target(0)));
  ASSERT_TRUE(installer.Finish());

  EXPECT_EQ("new 1", read(Target(0)));
  for (int i = 1; i < kCount; ++i) EXPECT_EQ("new " + std::to_string(i), read(Target(i)));
  EXPECT_EQ(0, installer.error());
  EXPECT_TRUE(hidden_files(dir_.path()).empty());
}

TEST_F(OrderedInstallerTest, WithoutThreadsTheCallerPreparesEachCopy) {
  OrderedInstaller installer(0);
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(installer.Add(Source(i), Target(i)));
  ASSERT_TRUE(installer.Finish());

  for (int i = 0; i < kCount; ++i) EXPECT_EQ("new " + std::to_string(i), read(Target(i)));
  EXPECT_TRUE(hidden_files(dir_.path()).empty());
}

// A copy that cannot be prepared (no source) and one that cannot be renamed (a folder at its
// target), early, in the middle and last: the ones before it are in place, it and the later ones
// are not, and nothing of theirs is left behind.
struct FailureCase {
  const char* name;
  // Index of the failing pair: lower targets must read "new N" afterwards and higher ones "old N".
  int failing;
  bool folder_at_target;
  // The errno value that error() must report.
  int error;
};

class OrderedInstallerFailureTest : public OrderedInstallerTest,
                                    public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OrderedInstallerFailureTest, CopiesBeforeTheFailingOneAreInPlaceAndNoneAfter) {
  const FailureCase& c = GetParam();
  if (c.folder_at_target) {
    fs::remove(Target(c.failing));
    // A file cannot be renamed onto a folder, which gives EISDIR. The source is intact, so this
    // copy fails only at the last step.
    dir_.Write("app/" + std::to_string(c.failing) + "/kept", "");
  } else {
    fs::remove(Source(c.failing));
  }

  bool added = true;
  {
    OrderedInstaller installer;
    // Stops at the first Add that is refused, because the failure may show before each pair has
    // been queued.
    for (int i = 0; i < kCount && added; ++i) added = installer.Add(Source(i), Target(i));
    // Finish is called here only if each Add was accepted; then it has to report the failure
    // itself.
    EXPECT_FALSE(added && installer.Finish());
    EXPECT_EQ(c.error, installer.error());
    // The failure is final: further pairs are refused and Finish keeps failing.
    EXPECT_FALSE(installer.Add(Source(0), Target(0)));
    EXPECT_FALSE(installer.Finish());
    // Checked while the installer still exists, so the cleanup cannot be left to its destructor.
    // The check after the block covers the destructor as well.
    EXPECT_TRUE(hidden_files(dir_.path()).empty()) << "left before the installer ends";
  }

  for (int i = 0; i < c.failing; ++i) EXPECT_EQ("new " + std::to_string(i), read(Target(i))) << i;
  if (c.folder_at_target) {
    EXPECT_TRUE(fs::is_directory(Target(c.failing)));
  }
  for (int i = c.failing + 1; i < kCount; ++i) {
    EXPECT_EQ("old " + std::to_string(i), read(Target(i))) << i;
  }
  EXPECT_TRUE(hidden_files(dir_.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedInstallerFailureTest,
    ::testing::Values(FailureCase{"no_source_first", 0, false, ENOENT},
                      FailureCase{"no_source_middle", 20, false, ENOENT},
                      FailureCase{"folder_at_target_middle", 21, true, EISDIR},
                      FailureCase{"folder_at_target_last", 47, true, EISDIR}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(OrderedInstallerTest, TouchesQueuedTargetsAndWhatLiesBelowThem) {
  OrderedInstaller installer;
  EXPECT_FALSE(installer.Touches(Target(0)));
  ASSERT_TRUE(installer.Add(Source(0), Target(0)));

  EXPECT_TRUE(installer.Touches(Target(0)));
  EXPECT_TRUE(installer.Touches((dir_ / "app" / "0" / "below").string()));
  // Paths are compared in normalized form, so "." and doubled slashes make no difference.
  EXPECT_TRUE(installer.Touches((dir_ / "app" / "." / "0").string()));
  EXPECT_TRUE(installer.Touches(dir_.path().string() + "/app//0"));
  EXPECT_FALSE(installer.Touches(Target(1)));
  // "00" begins with the same character as the queued "0" but is another name; a plain prefix
  // comparison would get this wrong. The parent folder is not touched either.
  EXPECT_FALSE(installer.Touches((dir_ / "app" / "00").string()));
  EXPECT_FALSE(installer.Touches((dir_ / "app").string()));

  ASSERT_TRUE(installer.Finish());
  // Once Finish has returned, nothing is queued any more.
  EXPECT_FALSE(installer.Touches(Target(0)));
}

}  // namespace
