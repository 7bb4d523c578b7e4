/*
 * Checks how file content marks a program and which permission bits a new file gets under a given
 * umask.
 */
#include "platform/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

TEST(FileMode, ProgramsAreTheElfMagicOrAnInterpreterLine) {
  // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
  EXPECT_TRUE(platform::is_executable_content(std::string("\x7f" "ELF\x02\x01", 6)));
  EXPECT_TRUE(platform::is_executable_content("\x7f" "ELF"));
  EXPECT_TRUE(platform::is_executable_content("#!"));
  EXPECT_TRUE(platform::is_executable_content("#!/bin/sh\n"));
  EXPECT_FALSE(platform::is_executable_content(""));
  EXPECT_FALSE(platform::is_executable_content("#"));
  EXPECT_FALSE(platform::is_executable_content("\x7f" "EL"));
  EXPECT_FALSE(platform::is_executable_content("ELF\x7f"));
  EXPECT_FALSE(platform::is_executable_content(" #!/bin/sh"));
}

TEST(FileMode, NewFilesAreTheUmaskedDefaultWithReadableOnesExecutableForPrograms) {
  EXPECT_EQ(platform::new_file_mode(false, 022), 0644u);
  EXPECT_EQ(platform::new_file_mode(true, 022), 0755u);
  EXPECT_EQ(platform::new_file_mode(false, 077), 0600u);
  EXPECT_EQ(platform::new_file_mode(true, 077), 0700u);
  EXPECT_EQ(platform::new_file_mode(true, 0), 0777u);
  // 0666 without 0226 leaves 0440, and each class that can read gains execute: 0550. Plain 0777
  // without 0226 would give 0551.
  EXPECT_EQ(platform::new_file_mode(true, 0226), 0550u);
}

TEST(FileMode, UmaskIsReadWithoutChangingIt) {
  const mode_t saved = ::umask(027);
  EXPECT_EQ(platform::process_umask(), 027u);
  // umask can only be read by setting it, so this call restores the saved mask and proves that 027
  // was still in place.
  EXPECT_EQ(::umask(saved), 027u);
}

}  // namespace
