/*
 * Checks that a path is matched to its mount by text from a mount table, and then asks the running
 * system the same question.
 */
#include "platform/mount_point.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::find_mount_point;

// Lines follow the layout of /proc/self/mountinfo, where the fifth field is the mount point. The
// last line has too few fields and must not disturb the search.
const std::vector<std::string> kTable = {
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw",
    "23 22 0:21 / /proc rw,nosuid shared:2 - proc proc rw",
    "30 22 8:2 / /mnt/data rw,relatime shared:3 - ext4 /dev/sda2 rw",
    "31 22 8:3 / /mnt/data2 rw,relatime shared:4 - ext4 /dev/sda3 rw",
    "32 30 0:40 / /mnt/data/games/karvo\\040cef rw shared:5 - tmpfs tmpfs rw",
    "33 22 8:4 / /srv rw shared:6 - ext4 /dev/sdb1 rw",
    "34 33 8:5 / /srv rw shared:7 - xfs /dev/sdc1 rw",
    "short line",
};

TEST(MountPointTest, TheLongestMountAboveThePathHoldsIt) {
  struct Case {
    std::string path;
    std::string mount;
  };
  const std::vector<Case> cases = {
      {"/home/user/Games/Karvo", "/"},
      {"/mnt/data/Games/Karvo", "/mnt/data"},
      {"/mnt/data", "/mnt/data"},
      {"/mnt/data2/Karvo", "/mnt/data2"},        // whole components only
      {"/mnt/database/Karvo", "/"},
      {"/mnt/data/games/karvo cef/x", "/mnt/data/games/karvo cef"},  // \040 is a blank
      {"/srv/Karvo", "/srv"},
      {"/proc", "/proc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_mount_point(kTable, c.path), c.mount) << c.path;
  }
}

TEST(MountPointTest, NoMatchingLineGivesEmpty) {
  EXPECT_EQ(find_mount_point({}, "/x"), "");
  EXPECT_EQ(find_mount_point({"30 22 8:2 / /mnt/data rw - ext4 /dev/sda2 rw"}, "/x"), "");
  // A relative path belongs to no mount, not even to the one at the root.
  EXPECT_EQ(find_mount_point(kTable, "relative/path"), "");
}

TEST(MountPointTest, TheRunningSystemHasARoot) {
  EXPECT_EQ(platform::mount_point_of("/"), "/");
  // Here the path has to exist, while find_mount_point works on text alone and answers "/" for
  // unknown folders.
  EXPECT_EQ(platform::mount_point_of("/no/such/path/anywhere"), "");
}

}  // namespace
