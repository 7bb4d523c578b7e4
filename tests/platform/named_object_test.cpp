#include "platform/named_object.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/named_object_folder.h"
#include "platform/process_signal.h"
#include "platform/process_start.h"
#include "programs/test_process.h"
#include "support/temp_dir.h"

namespace {

// The folder test needs an owner other than root, since it runs as root.
constexpr uid_t kNobody = 65534;

// Names one folder for every named object of this process and of the holders it starts.
class ScopedFolder {
 public:
  explicit ScopedFolder(const std::string& folder) : folder_(folder) {
    setenv("KARVO_NAMED_OBJECT_FOLDER", folder.c_str(), 1);
  }
  ~ScopedFolder() { unsetenv("KARVO_NAMED_OBJECT_FOLDER"); }

 private:
  platform::ScopedNamedObjectFolder folder_;
};

// Whether this test runs with a runtime root of its own (a fresh tmpfs of isolated_run), where
// it may make and remove runtime folders.
bool RuntimeRootIsPrivate() {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    if (line.find(" /run/user ") != std::string::npos &&
        line.find(" - tmpfs isolated_run ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The holder program, started detached with pipes on its stdin and stdout: it opens the object,
// reports "exists=N" and holds it until its stdin is closed.
class Holder {
 public:
  explicit Holder(const std::string& name, std::vector<std::string> env = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    platform::StartRequest request;
    request.program = KARVO_NAMED_OBJECT_HOLDER;
    request.argv = {"holder", name};
    request.stdin_fd = in[0];
    request.stdout_fd = out[1];
    pid_t pid = 0;
    // The environment applies to the holder only: "NAME=VALUE" sets, "NAME" unsets.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const std::string& entry : env) {
      const std::string key = entry.substr(0, entry.find('='));
      const char* old = getenv(key.c_str());
      saved.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
      if (entry.find('=') == std::string::npos) {
        unsetenv(key.c_str());
      } else {
        setenv(key.c_str(), entry.substr(key.size() + 1).c_str(), 1);
      }
    }
    started_ = platform::start_detached(request, &pid, &handle_);
    for (const auto& [key, value] : saved) {
      if (value) {
        setenv(key.c_str(), value->c_str(), 1);
      } else {
        unsetenv(key.c_str());
      }
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Holder() {
    Release();
    if (stdout_ >= 0) close(stdout_);
  }

  // The holder's report: "exists=0", "exists=1" or "error=ERRNO".
  std::string Report() {
    // Reads one byte at a time up to the newline and blocks until it comes. The result is empty if
    // the holder did not start or ended silently.
    std::string line;
    char c;
    while (started_ && read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // Lets the holder end normally and waits for it.
  void Release() {
    if (stdin_ >= 0) close(stdin_);
    // Marking the descriptor as closed lets the destructor call Release again after an explicit
    // Release or a Kill.
    stdin_ = -1;
    handle_.wait_exit(-1);
  }
  void Kill() {
    // stdin stays open here, so the holder ends by the kill and not by its normal way out.
    EXPECT_TRUE(platform::kill_process(handle_));
    EXPECT_TRUE(handle_.wait_exit(-1));
  }

 private:
  bool started_ = false;
  platform::ProcessHandle handle_;
  int stdin_ = -1;
  int stdout_ = -1;
};

class NamedObjectTest : public ::testing::Test {
 protected:
  NamedObjectTest() : folder_(runtime_dir()) {}

  std::string runtime_dir() {
    std::filesystem::create_directories(dir_ / "run");
    // Only the owner may have access; a folder open to the group is refused, as a later test
    // shows.
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    return (dir_ / "run").string();
  }

  test_support::TempDir dir_;
  ScopedFolder folder_;
};

bool AlreadyExists(const std::wstring& name) {
  // The object is released on return, so one probe leaves nothing behind for the next to find.
  auto object = platform::create_named_mutex(name);
  EXPECT_NE(object, nullptr) << "errno " << errno;
  return object && object->already_exists();
}

TEST_F(NamedObjectTest, ExistsWhileAnotherLiveProcessHoldsIt) {
  const std::string name = "{6EB5A626-9339-4577-8B61-78735E23A9F4}";
  const std::wstring wide(name.begin(), name.end());
  EXPECT_FALSE(AlreadyExists(wide));

  {
    Holder first(name);
    ASSERT_EQ(first.Report(), "exists=0");
    EXPECT_TRUE(AlreadyExists(wide));
    Holder second(name);
    EXPECT_EQ(second.Report(), "exists=1");
    first.Release();
    // The second holder keeps it alive.
    EXPECT_TRUE(AlreadyExists(wide));
  }
  EXPECT_FALSE(AlreadyExists(wide));

  // A killed holder does not leave it behind.
  Holder killed(name);
  ASSERT_EQ(killed.Report(), "exists=0");
  EXPECT_TRUE(AlreadyExists(wide));
  killed.Kill();
  EXPECT_FALSE(AlreadyExists(wide));
  // The lock file stays after its holder is gone, so the mere presence of the file does not mean
  // that the object exists.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "run" / (name + ".lock")));
}

TEST_F(NamedObjectTest, HeldObjectsOfThisProcessCountAsWell) {
  auto mutex = platform::create_named_mutex(L"one");
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(mutex->already_exists());
  // Mutexes and events share one set of names: the event finds the mutex called "one".
  auto event = platform::create_named_event(L"one");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->already_exists());
  mutex.reset();
  event.reset();
  EXPECT_FALSE(AlreadyExists(L"one"));
  // Unnamed objects are private.
  auto unnamed = platform::create_named_mutex(L"");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_FALSE(platform::create_named_mutex(L"")->already_exists());
}

TEST_F(NamedObjectTest, AFolderThatIsNotOnlyOursIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  const std::filesystem::path run = dir_ / "run";
  ASSERT_EQ(chown(run.c_str(), kNobody, kNobody), 0);
  errno = 0;
  EXPECT_EQ(platform::create_named_mutex(L"x"), nullptr);
  EXPECT_EQ(errno, EACCES);

  ASSERT_EQ(chown(run.c_str(), geteuid(), getegid()), 0);
  ASSERT_EQ(chmod(run.c_str(), 0770), 0);
  EXPECT_EQ(platform::create_named_mutex(L"x"), nullptr);
  ASSERT_EQ(chmod(run.c_str(), 0700), 0);
  EXPECT_NE(platform::create_named_mutex(L"x"), nullptr);

  std::filesystem::create_directory_symlink(run, dir_ / "link");
  platform::ScopedNamedObjectFolder link((dir_ / "link").string());
  EXPECT_EQ(platform::create_named_mutex(L"x"), nullptr);
}

// The user's own folders, whatever the environment says: the home folder always, the runtime
// folder where the system made it, also when it appears while the object is held.
TEST(NamedObjectFolders, TheUsersIdentityAloneChoosesThem) {
  if (!RuntimeRootIsPrivate()) GTEST_SKIP() << "needs the runtime root of isolated_run";
  test_support::TempDir elsewhere;
  const std::string name = "{6EB5A626-9339-4577-8B61-78735E23A9F4}";
  const std::string file = name + ".lock";
  const std::string home = platform::home_named_object_folder(geteuid());
  const std::string runtime = platform::user_runtime_folder(geteuid());
  ASSERT_FALSE(home.empty());
  ASSERT_FALSE(std::filesystem::exists(runtime));

  Holder first(name, {"XDG_RUNTIME_DIR=" + elsewhere.path().string()});
  ASSERT_EQ(first.Report(), "exists=0");
  EXPECT_TRUE(std::filesystem::exists(home + "/" + file));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / file));
  struct stat info {};
  ASSERT_EQ(lstat(home.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);

  Holder unset(name, {"XDG_RUNTIME_DIR"});
  EXPECT_EQ(unset.Report(), "exists=1");
  Holder other(name, {"XDG_RUNTIME_DIR=" + (elsewhere / "b").string()});
  EXPECT_EQ(other.Report(), "exists=1");

  // A runtime folder that is not the user's own is passed over; the user's own is used too.
  ASSERT_TRUE(std::filesystem::create_directory(runtime));
  ASSERT_EQ(chown(runtime.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  Holder beside_foreign(name);
  EXPECT_EQ(beside_foreign.Report(), "exists=1");
  EXPECT_FALSE(std::filesystem::exists(runtime + "/" + file));
  ASSERT_EQ(chown(runtime.c_str(), geteuid(), getegid()), 0);

  // first holds it only in the home folder, a later start in both: they still meet.
  Holder in_both(name);
  EXPECT_EQ(in_both.Report(), "exists=1");
  EXPECT_TRUE(std::filesystem::exists(runtime + "/" + file));
  first.Release();
  unset.Release();
  other.Release();
  beside_foreign.Release();
  in_both.Release();

  // Once the system removes the runtime folder (the user's last logout), the home folder
  // alone still keeps two starts together.
  Holder while_there(name);
  ASSERT_EQ(while_there.Report(), "exists=0");
  std::filesystem::remove_all(runtime);
  Holder after(name);
  EXPECT_EQ(after.Report(), "exists=1");
}

// A user with neither a home of their own nor a runtime folder has no safe place at all.
TEST(NamedObjectFolders, NoneForAUserWithoutHomeOrRuntimeFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  if (!RuntimeRootIsPrivate()) GTEST_SKIP() << "needs the runtime root of isolated_run";
  ASSERT_FALSE(std::filesystem::exists("/nonexistent"));
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    errno = 0;
    const bool none = platform::create_named_mutex(L"x") == nullptr && errno == EACCES;
    _exit(none ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(NamedObjectFileName, KeepsSafeCharactersAndEncodesTheRest) {
  EXPECT_EQ(platform::named_object_file_name(L"{0278D089-47D4-458A-B078-5BC1D8A0D671}"),
            "{0278D089-47D4-458A-B078-5BC1D8A0D671}.lock");
  // Each replaced character becomes a percent sign and six hex digits, for example '/' is %00002F.
  // The dots may stay, as no slash is left to make them a path.
  EXPECT_EQ(platform::named_object_file_name(L"../a/b\\c"), "..%00002Fa%00002Fb%00005Cc.lock");
  EXPECT_EQ(platform::named_object_file_name(L"\x4E2D" L"1"), "%004E2D1.lock");
}

std::wstring Code(unsigned code) { return std::wstring(1, static_cast<wchar_t>(code)); }

// Names that once shared a lock file or had one too long for the file system.
std::vector<std::wstring> HardNames() {
  // The name with a tilde has the shape of a digest, so it must not land on the file of a long
  // name. Thirty-six escaped characters take 252 bytes, and ".lock" makes 257, over the limit of
  // 255.
  return {
      Code(0x1000000),                         // once "%1000000", like U+100000 "0"
      Code(0x100000) + L"0",
      Code(0xFFFFFFFF),                        // once "%FFFFFFFF", like U+FFFFFF "FF"
      Code(0xFFFFFF) + L"FF",
      Code(0x7FFFFFFF),
      L"%",
      L"~0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      std::wstring(36, L'\x4E2D'),            // 36 x 7 bytes escaped
      std::wstring(35, L'\x4E2D') + L"\x4E2E",
      std::wstring(250, L'a'),                 // exactly 255 bytes with ".lock"
      std::wstring(251, L'a'),
      std::wstring(252, L'a'),
      std::wstring(1000, L'a'),
      std::wstring(999, L'a') + L"b",
  };
}

TEST(NamedObjectFileName, EveryNameHasADistinctFileThatFits) {
  const std::vector<std::wstring> names = HardNames();
  // At 143 even the 250 letters no longer fit, so names that are readable at 255 turn into digests
  // too.
  for (size_t limit : {size_t{255}, size_t{143}}) {
    std::set<std::string> files;
    for (const std::wstring& name : names) {
      std::string file = platform::named_object_file_name(name, limit);
      EXPECT_LE(file.size(), limit) << file;
      EXPECT_EQ(file.find('/'), std::string::npos) << file;
      files.insert(file);
    }
    EXPECT_EQ(files.size(), names.size()) << "limit " << limit;
  }
  // Six digits cannot hold this code, so it gets a doubled percent sign and eight digits. With a
  // single sign and its seven digits it would equal the next name, %100000 followed by 0.
  EXPECT_EQ(platform::named_object_file_name(Code(0x1000000)), "%%01000000.lock");
  EXPECT_EQ(platform::named_object_file_name(Code(0x100000) + L"0"), "%1000000.lock");
  // A name that fits keeps its readable form; a longer one becomes a digest.
  EXPECT_EQ(platform::named_object_file_name(std::wstring(250, L'a')),
            std::string(250, 'a') + ".lock");
  std::string digest = platform::named_object_file_name(std::wstring(251, L'a'));
  // One tilde, 64 digest characters and the five of ".lock" make 70.
  EXPECT_EQ(digest.size(), 70u);
  EXPECT_EQ(digest.front(), '~');
}

TEST_F(NamedObjectTest, LongAndHighNamesAreObjectsOfTheirOwn) {
  // The objects are kept open together, so a name that shared a file with an earlier one would
  // report that it already exists.
  std::vector<std::unique_ptr<platform::NamedObject>> held;
  for (const std::wstring& name : HardNames()) {
    errno = 0;
    held.push_back(platform::create_named_mutex(name));
    ASSERT_NE(held.back(), nullptr) << "name of " << name.size() << " characters, errno " << errno;
    EXPECT_FALSE(held.back()->already_exists()) << "name of " << name.size() << " characters";
  }
  for (const std::wstring& name : HardNames()) EXPECT_TRUE(AlreadyExists(name));
  held.clear();
  for (const std::wstring& name : HardNames()) EXPECT_FALSE(AlreadyExists(name));
}

TEST_F(NamedObjectTest, ALongNameIsSharedWithOtherProcesses) {
  // With ".lock" this is 305 bytes, so both processes must arrive at the same digest on their own.
  const std::string name(300, 'n');
  const std::wstring wide(name.begin(), name.end());
  Holder holder(name);
  ASSERT_EQ(holder.Report(), "exists=0");
  EXPECT_TRUE(AlreadyExists(wide));
  holder.Release();
  EXPECT_FALSE(AlreadyExists(wide));
}

}  // namespace
