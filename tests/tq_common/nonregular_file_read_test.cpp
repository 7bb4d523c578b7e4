// What stands at a path instead of a regular file (a named pipe with or without a writer, an
// endless device, a folder, a file the user may not read) gives the empty digest and the empty
// content at once: such a file counts as missing, and nothing waits for a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/text_helper.h"

namespace {

namespace fs = std::filesystem;
namespace oh = tq_common::other_helper;

std::wstring wide(const fs::path& path) { return oh::ansi_to_wide(path.string().c_str()); }

// A hang ends the test program instead of the whole run's time limit.
class HangGuard {
 public:
  HangGuard() { alarm(60); }
  ~HangGuard() { alarm(0); }
};

void ExpectCountsAsMissing(const fs::path& path) {
  SCOPED_TRACE(path.string());
  HangGuard guard;
  EXPECT_EQ(L"", oh::get_file_md5(wide(path).c_str()));
  EXPECT_EQ("", oh::read_file_content(wide(path).c_str()));
}

TEST(SpecialFileRead, NamedPipeWithoutWriter) {
  test_support::TempDir dir;
  ASSERT_EQ(0, mkfifo((dir / "pipe").c_str(), 0644));
  ExpectCountsAsMissing(dir / "pipe");
}

TEST(SpecialFileRead, NamedPipeWithAWriterThatNeverWrites) {
  test_support::TempDir dir;
  ASSERT_EQ(0, mkfifo((dir / "pipe").c_str(), 0644));
  platform::UniqueFd reader(open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  platform::UniqueFd writer(open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer.valid());
  ExpectCountsAsMissing(dir / "pipe");
}

TEST(SpecialFileRead, EndlessDevice) { ExpectCountsAsMissing("/dev/zero"); }

TEST(SpecialFileRead, Folder) {
  test_support::TempDir dir;
  ExpectCountsAsMissing(dir.path());
}

TEST(SpecialFileRead, LinkToANamedPipe) {
  test_support::TempDir dir;
  ASSERT_EQ(0, mkfifo((dir / "pipe").c_str(), 0644));
  fs::create_symlink(dir / "pipe", dir / "link");
  ExpectCountsAsMissing(dir / "link");
}

// Root reads every file, so the unreadable case runs in a child process as the user nobody.
TEST(SpecialFileRead, FileTheUserMayNotReadCountsAsMissing) {
  test_support::TempDir dir;
  const fs::path file = dir.Write("secret", "bytes");
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  if (geteuid() != 0) {
    EXPECT_EQ(L"", oh::get_file_md5(wide(file).c_str()));
    return;
  }
  const std::wstring path = wide(file);
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    alarm(60);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const bool missing =
        oh::get_file_md5(path.c_str()).empty() && oh::read_file_content(path.c_str()).empty();
    _exit(missing ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_FALSE(oh::get_file_md5(path.c_str()).empty());  // the owner still reads it
}

}  // namespace
