/*
 * Checks that hash_files gives the same digests as get_file_md5 called path by path, for several
 * thread counts, and that the default count lies between 1 and 8.
 */
#include "launcher_core/md5_pool.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tq_common/other/file_helper.h"

namespace {

// Every digest lands at its path's place, whatever the number of threads; unreadable files
// give "".
TEST(Md5PoolTest, GivesTheDigestsInThePathsOrder) {
  test_support::TempDir dir;
  std::vector<std::wstring> paths;
  for (int i = 0; i < 60; ++i) {
    // Paths 3, 10, 17 and so on up to 59 name no file.
    if (i % 7 == 3) {
      paths.push_back((dir / ("missing" + std::to_string(i))).wstring());
    } else {
      // Sizes run from 0 bytes at i = 0 to 57826 at i = 58, so files finish at different times.
      paths.push_back(
          dir.Write("f" + std::to_string(i), std::string(i * 997, static_cast<char>('a' + i % 26)))
              .wstring());
    }
  }
  paths.push_back(dir.path().wstring());  // a folder
  std::vector<std::wstring> expected;
  for (const std::wstring& path : paths) {
    expected.push_back(tq_common::other_helper::get_file_md5(path.c_str()));
  }
  EXPECT_EQ(expected.back(), L"");
  // Covers zero threads and more threads than the 61 paths.
  for (unsigned threads : {0u, 1u, 3u, 8u, 100u}) {
    EXPECT_EQ(launcher_core::hash_files(paths, threads), expected) << threads;
  }
  EXPECT_TRUE(launcher_core::hash_files({}).empty());
}

TEST(Md5PoolTest, UsesAtMostEightThreads) {
  EXPECT_GE(launcher_core::default_md5_threads(), 1u);
  EXPECT_LE(launcher_core::default_md5_threads(), 8u);
}

}  // namespace
