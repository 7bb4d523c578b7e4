/*
 * Unpacks archives with UnzipHelper::UnzipAll and checks what ends up on disk. A test describes
 * entries as JSON, lets MakeZip have a Python script turn them into an archive, sometimes patches
 * the archive's bytes, runs Unzip, and compares the destination through Tree, ReadBytes and
 * ModeOf. UnzipAll is expected to give false for an archive that is absent or cannot be opened,
 * but true when single entries are skipped, so the checks on the files carry the weight. Some
 * tests change state of the whole process (umask, locale, file size limit) and put it back
 * afterwards. Those that need root, a mount or fanotify permission events skip themselves without
 * it.
 */
#include "tq_common/unzip_helper.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The ZIP "made by" number for Unix; with it the upper 16 bits of the external attributes hold a
// Unix mode.
constexpr unsigned kUnix = 3;

// The base of the entry descriptions. Tests add further keys to the returned object (compress,
// crc, ut, same_data_as and so on) before appending it to the array for MakeZip.
Json::Value FileEntry(const std::string& name, const std::string& data) {
  Json::Value entry;
  entry["name"] = name;
  entry["data"] = data;
  return entry;
}

// The mode goes in whole, file type bits included: 0100755 is 0x81ED, so external_attr becomes
// 0x81ED0000. The low 16 bits stay zero, which leaves the DOS attributes clear unless a test sets
// them itself.
Json::Value UnixEntry(const std::string& name, const std::string& data, unsigned mode) {
  Json::Value entry = FileEntry(name, data);
  entry["create_system"] = kUnix;
  entry["external_attr"] = static_cast<Json::UInt>(mode) << 16;
  return entry;
}

// Sets no create_system and leaves the upper 16 bits of external_attr zero, so there is no Unix
// mode to go by. The attributes used here are 0x01 for read-only, 0x20 for archive, and 0x21 for
// both.
Json::Value DosEntry(const std::string& name, const std::string& data, unsigned attributes) {
  Json::Value entry = FileEntry(name, data);
  entry["external_attr"] = attributes;
  return entry;
}

// A file that cannot be opened reads as an empty string, so a comparison with "" does not show
// that the file exists; pair it with Tree for that.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every path below root, folders with a trailing "/", links as "name -> target".
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> tree;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    std::string name = item.path().lexically_relative(root).string();
    // The link test has to come first: is_directory follows links, so a link to a folder would
    // otherwise be listed as a folder. The iterator itself does not descend into linked folders,
    // so a link such as "l -> ." cannot make it loop.
    if (item.is_symlink()) {
      tree.insert(name + " -> " + fs::read_symlink(item.path()).string());
    } else {
      tree.insert(item.is_directory() ? name + "/" : name);
    }
  }
  return tree;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the
// setuid, setgid and sticky bits, so a test notices when one survives. A missing path gives 0.
mode_t ModeOf(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A small tmpfs mounted on a folder for the test's lifetime (root only).
class SmallFileSystem {
 public:
  // A failed mount does not throw; the caller must ask mounted() and skip. Construct it before
  // putting files into the folder, because the mount hides what was there.
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    // The detaching unmount works even while something still has the file system open. As a local
    // of the test, this object goes before the fixture's temporary folders are removed.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A limit on the size of files this process writes (EFBIG beyond it), lifted again at the end.
class FileSizeLimit {
 public:
  // Lowers the soft limit and keeps the hard one, since an unprivileged process could not raise a
  // lowered hard limit again in the destructor. The limit covers the whole process and is
  // inherited by children, so build archives before creating this object.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
    // unpacking can handle.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  struct rlimit saved_ = {};
  void (*saved_handler_)(int) = SIG_DFL;
};

// The fixed seed gives the same bytes in every run. Deflate cannot shrink such bytes noticeably,
// so the packed data stays about as large as the content.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Starts the copy of sleep at program for a minute and waits until it runs; -1 when it cannot.
pid_t StartSleeping(const fs::path& program) {
  char arg0[] = "sleeping";
  char arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  // The spawn can return before the child is seen under its new program, so the exe link is polled
  // until it names the program. That takes at most 500 rounds of 10 ms, about 5 s, after which the
  // pid is returned either way. The caller has to kill and reap the process.
  std::string exe_link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    if (fs::read_symlink(exe_link, error) == program) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// Gives each test its own empty folders for archives and for output, and a known umask.
class UnzipHelperTest : public ::testing::Test {
 protected:
  // The expected modes depend on this mask: a new file asked for with 0666 comes out as 0644, and
  // a folder asked for with 0777 as 0755, whatever mask the test run was started with.
  void SetUp() override { saved_umask_ = ::umask(022); }
  void TearDown() override { ::umask(saved_umask_); }

  // The archive described by entries (see make_zip.py), written beside no destination.
  fs::path MakeZip(const Json::Value& entries, const std::string& name = "test.zip") {
    fs::path spec = zips_ / (name + ".json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script reads the description.
    std::ofstream(spec) << Json::writeString(Json::StreamWriterBuilder(), entries);
    fs::path out = zips_ / name;
    std::string command = "python3 '" KARVO_TEST_FIXTURES_DIR "/make_zip.py' '" + spec.string() +
                          "' '" + out.string() + "'";
    // A fatal ASSERT needs a function returning void, so a failing script is recorded here and the
    // test goes on with the path as it stands.
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return out;
  }

  // Each call uses a new helper, so no cancel request or other state passes from one unpacking to
  // the next.
  static bool Unzip(const fs::path& zip, const fs::path& dest) {
    UnzipHelper helper;
    return helper.UnzipAll(zip.wstring().c_str(), dest.wstring().c_str());
  }

  // Archives live apart from root_, so Tree(root_.path()) shows nothing but what the test and the
  // unpacking put there.
  test_support::TempDir zips_;
  test_support::TempDir root_;
  // Initialized from root_, so it must stay declared after it. The folder is not created here;
  // tests that place old files in it create it first.
  fs::path dest_ = root_ / "dest";
  mode_t saved_umask_ = 0;
};

// Two missing parent levels are created along with the destination, even though there is no entry
// to unpack.
TEST_F(UnzipHelperTest, EmptyArchiveCreatesOnlyTheDestination) {
  fs::path zip = MakeZip(Json::Value(Json::arrayValue));
  fs::path dest = root_ / "new" / "parents" / "dest";
  EXPECT_TRUE(Unzip(zip, dest));
  EXPECT_EQ(Tree(root_.path()),
            (std::set<std::string>{"new/", "new/parents/", "new/parents/dest/"}));
}

TEST_F(UnzipHelperTest, DestinationThatCannotBeCreatedFailsEveryEntryButGivesTrue) {
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("folder/", ""));
  entries.append(FileEntry("file.txt", "nowhere to go"));
  root_.Write("plain_file", "in the way");
  // A plain file stands where the destination's parent should be, so neither entry can be placed.
  // The result is still true, because the archive itself was readable.
  EXPECT_TRUE(Unzip(MakeZip(entries), root_ / "plain_file/dest"));
  EXPECT_EQ(Tree(root_.path()), (std::set<std::string>{"plain_file"}));
}

TEST_F(UnzipHelperTest, MissingArchiveGivesFalseAndCreatesNothing) {
  EXPECT_FALSE(Unzip(zips_ / "absent.zip", dest_));
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(UnzipHelperTest, ArchiveThatCannotBeOpenedGivesFalseAndWritesNothing) {
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("inside.txt", std::string(1000, 'i')));
  std::string valid = ReadBytes(MakeZip(entries));
  std::string first_record_damaged = valid;
  // Overwrites the last byte of the first directory record's signature. The end record still
  // points at the directory, so the damage shows when that first record is read.
  first_record_damaged[first_record_damaged.find("PK\x01\x02") + 3] = 'X';
  const std::map<std::string, std::string> cases = {
      {"empty file", ""},
      {"not a zip", "this is plain text, not an archive\n"},
      {"end record cut off", valid.substr(0, valid.size() - 10)},
      {"directory cut off", valid.substr(0, valid.size() / 2)},
      {"first directory record damaged, end record intact", first_record_damaged},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    fs::path zip = zips_.Write("broken.zip", bytes);
    EXPECT_FALSE(Unzip(zip, dest_));
    // Unlike with an absent archive, the destination exists afterwards: is_empty would throw if it
    // did not.
    EXPECT_TRUE(fs::is_empty(dest_));
  }
  EXPECT_FALSE(Unzip(zips_.path(), dest_)) << "a folder is no archive";
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(UnzipHelperTest, DirectoryDamagedPastTheFirstRecordKeepsWhatCameBefore) {
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("first.txt", "reached"));
  entries.append(FileEntry("second.txt", "behind the damage"));
  std::string bytes = ReadBytes(MakeZip(entries));
  // The inner search finds the first directory record, and the + 4 steps over its signature so
  // that the outer search lands on the second one.
  std::size_t second_record = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
  ASSERT_NE(second_record, std::string::npos);
  bytes[second_record + 3] = 'X';
  EXPECT_TRUE(Unzip(zips_.Write("damaged.zip", bytes), dest_));
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"first.txt"}));
}

TEST_F(UnzipHelperTest, UnpacksFoldersAndFilesStreamingLargeContent) {
  // Several read buffers long, half text, half noise.
  std::mt19937 random(7);
  std::string large;
  // Each round adds a line holding its own offset plus 64 random bytes, until 3 MiB are reached.
  // The offsets make the lines differ, so a buffer that is lost, repeated or swapped changes the
  // content.
  while (large.size() < 3 * 1024 * 1024) {
    large += "line " + std::to_string(large.size()) + " of a text-like part\n";
    for (int i = 0; i < 64; ++i) large.push_back(static_cast<char>(random()));
  }
  fs::path large_file = zips_.Write("large.bin", large);

  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("empty/", ""));
  entries.append(FileEntry("deep/a/b/c.txt", "no folder entries before me"));
  entries.append(FileEntry("win\\sub\\f.txt", "backslashes"));
  Json::Value stored = FileEntry("stored.txt", "not compressed");
  stored["compress"] = "store";
  entries.append(stored);
  Json::Value big;
  big["name"] = "data/large.bin";
  big["data_file"] = large_file.string();
  entries.append(big);
  entries.append(FileEntry("zero.txt", ""));
  Json::Value zip64 = FileEntry("zip64.txt", "with 64-bit sizes");
  zip64["zip64"] = true;
  entries.append(zip64);
  entries.append(FileEntry(u8"数据/说明.txt", "utf-8 name"));

  ASSERT_TRUE(Unzip(MakeZip(entries), dest_));
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{
                             "empty/", "deep/", "deep/a/", "deep/a/b/", "deep/a/b/c.txt", "win/",
                             "win/sub/", "win/sub/f.txt", "stored.txt", "data/", "data/large.bin",
                             "zero.txt", "zip64.txt", u8"数据/", u8"数据/说明.txt"}));
  EXPECT_EQ(ReadBytes(dest_ / "deep/a/b/c.txt"), "no folder entries before me");
  EXPECT_EQ(ReadBytes(dest_ / "win/sub/f.txt"), "backslashes");
  EXPECT_EQ(ReadBytes(dest_ / "stored.txt"), "not compressed");
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(ReadBytes(dest_ / "data/large.bin") == large);
  EXPECT_EQ(ReadBytes(dest_ / "zero.txt"), "");
  EXPECT_EQ(ReadBytes(dest_ / "zip64.txt"), "with 64-bit sizes");
}

TEST_F(UnzipHelperTest, Utf8FlaggedNameIsWrittenInTheAnsiCodePage) {
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry(u8"数据/说明.txt", "gbk"));
  fs::path zip = MakeZip(entries);
  // The locale belongs to the whole process, so it is set back to "C" before the checks; a failing
  // check then cannot leave GBK behind for later tests.
  ASSERT_NE(std::setlocale(LC_CTYPE, "zh_CN.GBK"), nullptr);
  bool result = Unzip(zip, dest_);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_TRUE(result);
  EXPECT_EQ(ReadBytes(dest_ / "\xca\xfd\xbe\xdd/\xcb\xb5\xc3\xf7.txt"), "gbk");
}

TEST_F(UnzipHelperTest, ReplacesExistingFilesWithTheEntrysTimes) {
  fs::create_directories(dest_);
  // The old content is longer than the new, so a file overwritten in place without truncation
  // would keep a tail and fail the comparison with "new".
  std::ofstream(dest_ / "dos.txt") << "an older and much longer content than the new one";
  std::ofstream(dest_ / "ut.txt") << "old";
  ::chmod((dest_ / "dos.txt").c_str(), 0700);

  Json::Value entries(Json::arrayValue);
  Json::Value dos = FileEntry("dos.txt", "new");
  dos["date_time"] = Json::Value(Json::arrayValue);
  // DOS times count seconds in steps of two, so the even value 10 comes through unchanged, where
  // 11 would not.
  for (int part : {2019, 5, 6, 7, 8, 10}) dos["date_time"].append(part);
  entries.append(dos);
  Json::Value ut = FileEntry("ut.txt", "stamped");
  // This entry carries Unix timestamps for both times, which are independent of the time zone. The
  // DOS date of the other entry is a local time, which is why its expected value goes through
  // mktime.
  ut["ut"]["mtime"] = 1234567890;
  ut["ut"]["atime"] = 1234500000;
  entries.append(ut);
  ASSERT_TRUE(Unzip(MakeZip(entries), dest_));

  struct stat status;
  // The status is taken before ReadBytes opens the file, since reading may update the access time
  // that is checked below. The same order is kept for ut.txt.
  ASSERT_EQ(::stat((dest_ / "dos.txt").c_str(), &status), 0);
  std::tm local = {};
  local.tm_year = 2019 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 6;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 10;
  // Lets mktime work out whether summer time applied on that date; a fixed 0 would be an hour off
  // in zones where it did.
  local.tm_isdst = -1;
  EXPECT_EQ(ReadBytes(dest_ / "dos.txt"), "new");
  EXPECT_EQ(status.st_mtime, std::mktime(&local));
  EXPECT_EQ(status.st_atime, status.st_mtime);
  EXPECT_EQ(status.st_mode & 07777, 0644u) << "the entry's attributes replace the old mode";

  ASSERT_EQ(::stat((dest_ / "ut.txt").c_str(), &status), 0);
  EXPECT_EQ(ReadBytes(dest_ / "ut.txt"), "stamped");
  EXPECT_EQ(status.st_mtime, 1234567890);
  EXPECT_EQ(status.st_atime, 1234500000);
}

TEST_F(UnzipHelperTest, UnsafeNamesStayUnderTheDestination) {
  // The destination lies deep enough below the temporary folder that a name escaping it would
  // still land inside that folder (and show in its tree) rather than anywhere on the machine.
  const fs::path deep = fs::path("up1/up2/up3/dest");
  const fs::path dest = root_ / deep.string();
  const std::string absolute = (root_ / "abs/file").string();
  // Maps each stored name to its path below the destination. Both slashes separate, and drive
  // letters and leading slashes are dropped. A ".." discards everything before it, not just one
  // level: "x/./y/../z.txt" becomes "z.txt", not "x/z.txt". When nothing follows the last "..", as
  // in "sub/..", the target is empty and no file is written.
  const std::map<std::string, std::string> cases = {
      {"..\\..\\evil.dll", "evil.dll"},
      {"C:\\Windows\\x.dll", "Windows/x.dll"},
      {absolute, absolute.substr(1)},
      {"a\\..\\b", "b"},
      {"..\\x.dll", "x.dll"},
      {"a/../../c", "c"},
      {"../../../etc/passwd2", "etc/passwd2"},
      {"d:/drive.txt", "drive.txt"},
      {"C:..\\..\\dc.txt", "dc.txt"},
      {"\\\\server\\share\\unc.txt", "server/share/unc.txt"},
      {"x/./y/../z.txt", "z.txt"},
      {"m\\../n/..\\o.txt", "o.txt"},
      {"..", ""},
      {"sub/..", ""},
      {"./..", ""},
      {"../", ""},
  };
  Json::Value entries(Json::arrayValue);
  // Each entry's content names its stored name, so a file that turns up at the wrong target is
  // recognized by what it holds.
  for (const auto& [name, target] : cases) entries.append(FileEntry(name, "from " + name));
  ASSERT_TRUE(Unzip(MakeZip(entries), dest));

  std::set<std::string> expected;
  // Collects the destination and its parents: up1/up2/up3/dest/, up1/up2/up3/, up1/up2/ and up1/.
  // The parent of "up1" is the empty path, which ends the loop.
  for (fs::path step = deep; !step.empty(); step = step.parent_path()) {
    expected.insert(step.string() + "/");
  }
  for (const auto& [name, target] : cases) {
    if (target.empty()) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(dest / target), "from " + name);
    // Climbs from the target to the destination. For "Windows/x.dll" it adds the file without a
    // slash and then the folder "Windows/" with one; the set absorbs folders shared by several
    // targets.
    for (fs::path step = deep / target; step != deep; step = step.parent_path()) {
      expected.insert(step == deep / target ? step.string() : step.string() + "/");
    }
  }
  EXPECT_EQ(Tree(root_.path()), expected);
}

TEST_F(UnzipHelperTest, EntryThatCannotBeWrittenIsSkipped) {
  fs::create_directories(dest_ / "folder_in_the_way");
  std::ofstream(dest_ / "file_in_the_way") << "plain file";
  fs::copy_file("/bin/sleep", dest_ / "busy.exe");
  ::chmod((dest_ / "busy.exe").c_str(), 0755);
  fs::create_directories(dest_ / "locked");
  ::chmod((dest_ / "locked").c_str(), 0555);

  // A running program's file cannot be written (ETXTBSY), as a file in use elsewhere.
  pid_t pid = StartSleeping(dest_ / "busy.exe");
  // Without the running program the busy.exe case would prove nothing, so the test stops here.
  ASSERT_GT(pid, 0);

  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("first.txt", "1"));
  entries.append(FileEntry("folder_in_the_way", "cannot replace a folder"));
  entries.append(FileEntry("file_in_the_way/inner.txt", "parent is a file"));
  entries.append(FileEntry("busy.exe", "cannot replace a running program"));
  entries.append(FileEntry("locked/inner.txt", "read-only folder"));
  entries.append(FileEntry("last.txt", "2"));
  // The result is kept in a variable so that the sleeping program is ended and the locked folder
  // made writable again before any check; the temporary folder can then be removed even if checks
  // fail.
  bool result = Unzip(MakeZip(entries), dest_);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::chmod((dest_ / "locked").c_str(), 0755);

  EXPECT_TRUE(result);
  EXPECT_EQ(ReadBytes(dest_ / "first.txt"), "1");
  EXPECT_EQ(ReadBytes(dest_ / "last.txt"), "2");
  EXPECT_TRUE(fs::is_directory(dest_ / "folder_in_the_way"));
  EXPECT_EQ(ReadBytes(dest_ / "file_in_the_way"), "plain file");
  EXPECT_TRUE(ReadBytes(dest_ / "busy.exe") == ReadBytes("/bin/sleep"));
  // Root may write into a folder of mode 0555, so this outcome is checked for ordinary users
  // alone.
  if (::geteuid() != 0) {
    EXPECT_FALSE(fs::exists(dest_ / "locked" / "inner.txt"));
  }
}

// Root writes every file whatever its mode, so the unpacking runs in a child that has dropped to
// the user nobody, on a destination that user owns.
TEST_F(UnzipHelperTest, FileWithoutWritePermissionIsReplacedForItsOwnerUnlessItRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to unpack as another user";
  constexpr uid_t kNobody = 65534;
  // The temporary folders belong to root; the user nobody must be able to pass through them to
  // reach the archive and the destination.
  fs::permissions(root_.path(), fs::perms(0755));
  fs::permissions(zips_.path(), fs::perms(0755));
  fs::create_directories(dest_);
  std::ofstream(dest_ / "read_only.txt") << "old read-only";
  std::ofstream(dest_ / "becomes_writable.txt") << "old read-only";
  fs::copy_file("/bin/sleep", dest_ / "busy.exe");
  ::chmod((dest_ / "read_only.txt").c_str(), 0444);
  ::chmod((dest_ / "becomes_writable.txt").c_str(), 0444);
  ::chmod((dest_ / "busy.exe").c_str(), 0555);
  // The new owner needs write access to the folder, to create or replace files in it, and
  // ownership of the old files, to change their modes.
  ASSERT_EQ(::chown(dest_.c_str(), kNobody, kNobody), 0);
  for (const fs::directory_entry& item : fs::directory_iterator(dest_)) {
    ASSERT_EQ(::lchown(item.path().c_str(), kNobody, kNobody), 0);
  }

  Json::Value entries(Json::arrayValue);
  // With 0x21 the read-only bit is set and the new file must end as 0444; with 0x20 it is clear
  // and the file must end as 0644, though both old files were 0444.
  entries.append(DosEntry("read_only.txt", "new read-only", 0x21));
  entries.append(DosEntry("becomes_writable.txt", "new writable", 0x20));
  entries.append(DosEntry("busy.exe", "cannot replace a running program", 0x21));
  entries.append(FileEntry("last.txt", "2"));
  fs::path zip = MakeZip(entries);

  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(60);
    // Groups go before the user, because after setuid the process no longer has the right to
    // change them. The switch cannot be undone, hence the child process. It leaves through _exit
    // so that it neither runs the fixture's destructors, which would remove the folders the parent
    // still checks, nor carries on with the test program.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
    // Started after the switch of user, so the program is this process's own child, which it may
    // signal and must reap.
    pid_t busy = StartSleeping(dest_ / "busy.exe");
    if (busy <= 0) _exit(3);
    bool result = Unzip(zip, dest_);
    ::kill(busy, SIGKILL);
    ::waitpid(busy, nullptr, 0);
    _exit(result ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that hangs is ended by its alarm after 60 seconds. It then did not exit normally, and
  // the test stops here instead of waiting forever.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no user switch, 3: no running program";

  EXPECT_EQ(ReadBytes(dest_ / "read_only.txt"), "new read-only");
  EXPECT_EQ(ModeOf(dest_ / "read_only.txt"), 0444u) << "the entry keeps its own mode";
  EXPECT_EQ(ReadBytes(dest_ / "becomes_writable.txt"), "new writable");
  EXPECT_EQ(ModeOf(dest_ / "becomes_writable.txt"), 0644u);
  EXPECT_TRUE(ReadBytes(dest_ / "busy.exe") == ReadBytes("/bin/sleep"));
  EXPECT_EQ(ReadBytes(dest_ / "last.txt"), "2");
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"read_only.txt", "becomes_writable.txt",
                                                "busy.exe", "last.txt"}));
}

TEST_F(UnzipHelperTest, DamagedOrUnsupportedEntryIsSkipped) {
  Json::Value entries(Json::arrayValue);
  // Stored without compression, so the marker text stands readable in the archive and its position
  // can be found with a plain search.
  Json::Value damaged = FileEntry("damaged.txt", "MARKER-" + std::string(100, 'x'));
  damaged["compress"] = "store";
  entries.append(damaged);
  for (const char* method : {"bzip2", "lzma"}) {
    Json::Value entry = FileEntry(std::string(method) + ".txt", std::string(100, 'b'));
    entry["compress"] = method;
    entries.append(entry);
  }
  Json::Value encrypted = FileEntry("encrypted.txt", "ENCRYPTED-plain data, flagged");
  encrypted["compress"] = "store";
  entries.append(encrypted);
  entries.append(FileEntry("after.txt", "intact"));
  fs::path zip = MakeZip(entries);
  std::string bytes = ReadBytes(zip);
  std::size_t marker = bytes.find("MARKER-");
  ASSERT_NE(marker, std::string::npos);
  // The prefix "MARKER-" is 7 bytes long, so offset 20 falls within the run of 100 x characters.
  // The length stays the same and just the checksum is wrong.
  bytes[marker + 20] = 'y';  // the CRC no longer matches
  // The encryption flag in the local header and in the directory; without a password the entry
  // must be left alone, not written as it stands.
  std::size_t local = bytes.rfind("PK\x03\x04", bytes.find("ENCRYPTED-"));
  std::size_t central = std::string::npos;
  for (std::size_t record = bytes.find("PK\x01\x02"); record != std::string::npos;
       record = bytes.find("PK\x01\x02", record + 4)) {
    // The name follows the 46 fixed bytes of a directory record, and "encrypted.txt" has 13
    // characters.
    if (bytes.compare(record + 46, 13, "encrypted.txt") == 0) central = record;
  }
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // The flags lie at offset 6 in a local header but at 8 in a directory record, which has an
  // additional two-byte "made by" field. Bit 0 marks encryption; both copies are set so that they
  // agree.
  bytes[local + 6] = static_cast<char>(bytes[local + 6] | 1);
  bytes[central + 8] = static_cast<char>(bytes[central + 8] | 1);
  zips_.Write("test.zip", bytes);
  fs::create_directories(dest_);
  std::ofstream(dest_ / "encrypted.txt") << "kept";

  EXPECT_TRUE(Unzip(zip, dest_));
  EXPECT_EQ(ReadBytes(dest_ / "after.txt"), "intact");
  EXPECT_EQ(ReadBytes(dest_ / "encrypted.txt"), "kept");
  EXPECT_FALSE(fs::exists(dest_ / "bzip2.txt")) << "the reader has no bzip2";
  EXPECT_FALSE(fs::exists(dest_ / "lzma.txt")) << "the reader has no lzma";
}

TEST_F(UnzipHelperTest, ModesComeFromTheUnixModeOrTheContent) {
  // The literal is split after \x7f because E is a hex digit: written in one piece, the escape
  // would take it in as well.
  const std::string elf = "\x7f" "ELF\x02\x01\x01 program";
  const std::string script = "#!/bin/sh\necho hi\n";
  struct Case {
    Json::Value entry;
    mode_t mode;
  };
  // The expected modes follow three steps. A stored Unix mode gives the permissions, without
  // setuid, setgid or sticky: 0104755 becomes 0755. Without one, the content decides: ELF or "#!"
  // gives 0755, anything else 0644. Last, the DOS read-only bit takes away all write bits, so 0755
  // becomes 0555 and 0644 becomes 0444.
  const std::vector<Case> cases = {
      {UnixEntry("unix755", "text", 0100755), 0755},
      {UnixEntry("unix640", "text", 0100640), 0640},
      {UnixEntry("setuid", "text", 0104755), 0755},
      {UnixEntry("setgid", "text", 0102750), 0750},
      {UnixEntry("sticky", "text", 0101777), 0777},
      {UnixEntry("unix600_elf", elf, 0100600), 0600},
      {[&] {
         Json::Value entry = UnixEntry("unix_no_mode_elf", elf, 0);
         entry["external_attr"] = 0x20;  // made on Unix, but no mode stored
         return entry;
       }(),
       0755},
      {DosEntry("dos_text", "text", 0x20), 0644},
      {DosEntry("dos_elf", elf, 0x20), 0755},
      {DosEntry("dos_script", script, 0x20), 0755},
      {DosEntry("dos_short", "#", 0x20), 0644},
      {DosEntry("dos_readonly", "text", 0x01), 0444},
      {DosEntry("dos_readonly_elf", elf, 0x21), 0555},
      {[&] {
         Json::Value entry = UnixEntry("unix755_readonly", "text", 0100755);
         // The read-only bit counts even next to a stored Unix mode, so 0755 turns into 0555.
         entry["external_attr"] = entry["external_attr"].asUInt() | 0x01;
         return entry;
       }(),
       0555},
  };
  fs::create_directories(dest_);
  // The old file gets mode 04755 but the entry is plain text, so the expected 0644 shows that
  // neither the execute bits nor setuid are carried over.
  std::ofstream(dest_ / "dos_text") << "was executable";
  ::chmod((dest_ / "dos_text").c_str(), 04755);

  Json::Value entries(Json::arrayValue);
  for (const Case& item : cases) entries.append(item.entry);
  entries.append(UnixEntry("private/", "", 040700));
  entries.append(FileEntry("private/inside.txt", "written before the folder turns private"));
  ASSERT_TRUE(Unzip(MakeZip(entries), dest_));

  for (const Case& item : cases) {
    std::string name = item.entry["name"].asString();
    EXPECT_EQ(ModeOf(dest_ / name), item.mode) << name;
  }
  EXPECT_EQ(ModeOf(dest_ / "private"), 0700u);
  EXPECT_EQ(ReadBytes(dest_ / "private/inside.txt"), "written before the folder turns private");
}

TEST_F(UnzipHelperTest, SymlinksAreMadeOnlyWhenTheyStayInside) {
  // The links that are refused point at a real folder beside the destination, so a file written
  // through one of them would show there.
  fs::create_directories(root_ / "outside");
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("lib/real.so", "library"));
  // Mode 0120777 marks a symbolic link, and the entry's data is the link's target.
  entries.append(UnixEntry("lib/link.so", "real.so", 0120777));
  // The target does not exist, yet the link is made: what counts is where the path leads, not
  // whether something is there.
  entries.append(UnixEntry("lib/sub_link", "deeper/./x", 0120777));
  entries.append(UnixEntry("abs", (root_ / "outside").string(), 0120777));
  entries.append(UnixEntry("up", "../outside", 0120777));
  // The path starts inside but goes from lib back to the destination and then one level above it,
  // so looking at its first part alone would not be enough.
  entries.append(UnixEntry("sneaky", "lib/../../x", 0120777));
  entries.append(UnixEntry("empty", "", 0120777));
  // The links "abs" and "up" were refused, so these names are free and become ordinary folders
  // inside the destination.
  entries.append(FileEntry("abs/file", "stays inside"));
  entries.append(FileEntry("up/file", "stays inside too"));
  entries.append(FileEntry("lib/link.so", "replaces the link"));
  ASSERT_TRUE(Unzip(MakeZip(entries), dest_));

  // A file entry named like a link of the archive replaces the link, never writes through it.
  EXPECT_EQ(Tree(root_.path()),
            (std::set<std::string>{"outside/", "dest/", "dest/lib/", "dest/lib/real.so",
                                   "dest/lib/link.so", "dest/lib/sub_link -> deeper/./x",
                                   "dest/abs/", "dest/abs/file", "dest/up/", "dest/up/file"}));
  EXPECT_EQ(ReadBytes(dest_ / "lib/real.so"), "library");
  EXPECT_EQ(ReadBytes(dest_ / "lib/link.so"), "replaces the link");
  EXPECT_EQ(ReadBytes(dest_ / "abs/file"), "stays inside");
  EXPECT_EQ(ReadBytes(dest_ / "up/file"), "stays inside too");
}

TEST_F(UnzipHelperTest, CancelEndsTheRunAndAStandingRequestAlsoTheEntryUnderWay) {
  // Every open in the destination waits for this test's permission (fanotify), so the cancel
  // lands while the first entry's file is being opened, before its data is written. Cancel
  // lets that entry finish; the owner's standing request abandons it (its target stays as it
  // was), so that one large entry cannot hold a stop.
  const std::string content(1024 * 1024, 'p');
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("first.bin", content));
  entries.append(FileEntry("second.txt", "never written"));
  fs::path zip = MakeZip(entries);
  for (const bool standing : {false, true}) {
    SCOPED_TRACE(standing ? "standing request" : "Cancel");
    const fs::path dest = root_ / (standing ? "dest-standing" : "dest-cancel");
    fs::create_directories(dest);
    platform::UniqueFd watch(
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
    // The mark covers files directly inside the destination. Each open of one blocks until a
    // response is written to the watch descriptor.
    if (!watch || ::fanotify_mark(watch.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                  AT_FDCWD, dest.c_str()) != 0) {
      GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
    }

    UnzipHelper helper;
    // The helper is given the address of this flag, so the flag must outlive the run.
    std::atomic<bool> request{false};
    helper.CancelWhen(&request);
    bool result = false;
    std::atomic<bool> done{false};
    // The unpacking needs its own thread: its open stays blocked until the loop below answers, so
    // a call on this thread would never return.
    std::thread worker([&] {
      result = helper.UnzipAll(zip.wstring().c_str(), dest.wstring().c_str());
      done = true;
    });
    std::vector<std::string> opened;
    while (!done) {
      // The timeout of 50 ms lets the loop look at done again; when the worker finishes, no
      // further event arrives to wake it.
      struct pollfd ready = {watch.get(), POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      alignas(fanotify_event_metadata) char events[4096];
      ssize_t length = ::read(watch.get(), events, sizeof events);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
      for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
        // Each event brings an open descriptor that the reader has to close. It also names the
        // event in the response, so the response must be written before this object closes it.
        platform::UniqueFd file(event->fd);
        std::error_code error;
        opened.push_back(
            fs::read_symlink("/proc/self/fd/" + std::to_string(file.get()), error).string());
        // The stop is requested at the first open and before permission is given, so it is in
        // place when the worker continues. Later opens are just recorded and allowed.
        if (opened.size() == 1) {
          if (standing) {
            request = true;
          } else {
            helper.Cancel();
          }
        }
        struct fanotify_response allow = {event->fd, FAN_ALLOW};
        EXPECT_EQ(::write(watch.get(), &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
      }
    }
    // result is a plain bool written by the worker; joining the thread makes it valid to read
    // here.
    worker.join();
    // Must come before the checks: ReadBytes opens a file in the watched folder, and with nobody
    // left to answer, this thread would block on its own request.
    watch.reset();  // opens in the destination go on unwatched

    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(fs::path(opened[0]).parent_path(), dest);
    EXPECT_TRUE(result);
    if (standing) {
      EXPECT_EQ(Tree(dest), std::set<std::string>{}) << "the entry under way is abandoned whole";
    } else {
      EXPECT_TRUE(ReadBytes(dest / "first.bin") == content) << "the entry under way is finished";
      EXPECT_EQ(Tree(dest), (std::set<std::string>{"first.bin"}));
    }
  }
}

TEST_F(UnzipHelperTest, Zip64FieldsAreRead) {
  // Sizes and offset only in the ZIP64 extra fields, as every entry of 4 GiB or more has them;
  // an entry whose local header lies past 4 GiB (a sparse hole before it keeps the file small).
  Json::Value entries(Json::arrayValue);
  Json::Value sizes = FileEntry("zip64_sizes.txt", std::string(5000, 's'));
  sizes["zip64_central"] = true;
  entries.append(sizes);
  Json::Value far = FileEntry("far/away.txt", "past four GiB");
  // 5 << 30 is 5 GiB, or 5368709120 bytes, more than a 32-bit offset can hold (at most
  // 4294967295), so the entry can be found through its 64-bit offset alone.
  far["gap"] = Json::UInt64(5) << 30;
  far["zip64_central"] = true;
  entries.append(far);
  entries.append(FileEntry("after.txt", "last"));
  fs::path zip = MakeZip(entries);
  // Makes sure that the gap really is in the archive; otherwise the test could pass without
  // needing a 64-bit offset.
  ASSERT_GT(fs::file_size(zip), std::uintmax_t(4) << 30);

  EXPECT_TRUE(Unzip(zip, dest_));
  fs::remove(zip);
  EXPECT_EQ(ReadBytes(dest_ / "zip64_sizes.txt"), std::string(5000, 's'));
  EXPECT_EQ(ReadBytes(dest_ / "far/away.txt"), "past four GiB");
  EXPECT_EQ(ReadBytes(dest_ / "after.txt"), "last");
}

TEST_F(UnzipHelperTest, DamagedEntryLeavesTheOldFile) {
  // Noise keeps the packed data close to 200 KiB, so cutting it to 50 bytes removes nearly all of
  // it.
  const std::string content = Noise(200 * 1024, 3);
  // One kind of damage: key is the field of the entry description to override and value what to
  // put there, while the content stays the same in all cases.
  struct Case {
    const char* label;
    const char* key;
    Json::Value value;
  };
  const std::vector<Case> cases = {
      {"deflate data cut to 50 bytes", "cut", 50},
      {"CRC mismatch", "crc", 12345},
      {"uncompressed size too small", "size", 7},
      {"uncompressed size too large", "size", static_cast<Json::UInt>(content.size() + 1)},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.label);
    // Each case starts from a fresh folder with the old file, so nothing written in one round can
    // hide a failure in the next.
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    std::ofstream(dest_ / "game.bin") << "old game";
    Json::Value entries(Json::arrayValue);
    Json::Value damaged = FileEntry("game.bin", "");
    damaged["data_file"] = zips_.Write("content.bin", content).string();
    damaged[item.key] = item.value;
    entries.append(damaged);
    entries.append(FileEntry("intact.txt", "intact"));
    EXPECT_TRUE(Unzip(MakeZip(entries), dest_));
    EXPECT_EQ(ReadBytes(dest_ / "game.bin"), "old game");
    EXPECT_EQ(Tree(dest_), (std::set<std::string>{"game.bin", "intact.txt"})) << "no fresh file left";
  }
}

TEST_F(UnzipHelperTest, EntryLargerThanTheFreeSpaceFailsBeforeItIsWritten) {
  SmallFileSystem small(dest_, "1m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::ofstream(dest_ / "big1.bin") << "old one";
  std::ofstream(dest_ / "big2.bin") << "old two";
  Json::Value entries(Json::arrayValue);
  // A run of one letter packs to a tiny fraction of its size, so the archive is small while the
  // entries unpack to 2 MiB and 50 MiB on a file system of 1 MiB.
  entries.append(FileEntry("big1.bin", std::string(2 * 1024 * 1024, 'z')));
  entries.append(FileEntry("big2.bin", std::string(50 * 1024 * 1024, 'z')));
  entries.append(FileEntry("small.txt", "fits"));
  EXPECT_TRUE(Unzip(MakeZip(entries), dest_));
  EXPECT_EQ(ReadBytes(dest_ / "big1.bin"), "old one");
  EXPECT_EQ(ReadBytes(dest_ / "big2.bin"), "old two");
  EXPECT_EQ(ReadBytes(dest_ / "small.txt"), "fits");
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"big1.bin", "big2.bin", "small.txt"}));
}

TEST_F(UnzipHelperTest, WriteThatFailsLeavesTheOldFile) {
  fs::create_directories(dest_);
  std::ofstream(dest_ / "game.bin") << "old game";
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("game.bin", Noise(300 * 1024, 5)));
  entries.append(FileEntry("small.txt", "fits"));
  // Built before the limit is set: the archive holds about 300 KiB of noise and could not be
  // written under a limit of 100 KiB.
  fs::path zip = MakeZip(entries);
  bool result = false;
  {
    // The inner scope lifts the limit before the checks. game.bin fails part of the way through,
    // while small.txt stays below the limit and is still unpacked.
    FileSizeLimit limit(100 * 1024);
    result = Unzip(zip, dest_);
  }
  EXPECT_TRUE(result);
  EXPECT_EQ(ReadBytes(dest_ / "game.bin"), "old game");
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"game.bin", "small.txt"}));
}

TEST_F(UnzipHelperTest, NothingGoesThroughALinkOfTheArchive) {
  fs::create_directories(dest_ / "sub");
  ::chmod(dest_.c_str(), 0755);
  fs::create_directory_symlink("sub", dest_ / "own_link");  // not the archive's: followed
  Json::Value entries(Json::arrayValue);
  entries.append(UnixEntry("l", ".", 0120777));
  // Followed through the link "l -> .", these two folder entries would set the destination itself
  // to 0777 and then to 0000. Its mode must still be 0755 at the end.
  entries.append(UnixEntry("l/", "", 040777));
  entries.append(UnixEntry("l/", "", 040000));
  entries.append(FileEntry("l/file.txt", "through the link"));
  entries.append(UnixEntry("s", "sub", 0120777));
  entries.append(UnixEntry("s/deeper/", "", 040700));
  entries.append(FileEntry("s/file.txt", "through the link"));
  entries.append(UnixEntry("s/link", "x", 0120777));
  // A folder entry for "s/" that comes after the link "s -> sub". Applied through the link, it
  // would give sub the mode 0700, so that mode is compared with the one recorded before the run.
  Json::Value stamped = UnixEntry("s/", "", 040700);
  stamped["ut"]["mtime"] = 1000;
  entries.append(stamped);
  // This link was in the destination before the run, so it is followed and the file lands in sub;
  // the same kind of path through the archive's own link "s" is refused.
  entries.append(FileEntry("own_link/file.txt", "through a link of the destination"));
  struct stat before;
  ASSERT_EQ(::stat((dest_ / "sub").c_str(), &before), 0);
  ASSERT_TRUE(Unzip(MakeZip(entries), dest_));

  EXPECT_EQ(ModeOf(dest_), 0755u);
  EXPECT_EQ(ModeOf(dest_ / "sub"), before.st_mode & 07777);
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"l -> .", "s -> sub", "sub/", "sub/file.txt",
                                                "own_link -> sub"}));
  EXPECT_EQ(ReadBytes(dest_ / "sub/file.txt"), "through a link of the destination");
}

TEST_F(UnzipHelperTest, EntriesSharingDataAreRefused) {
  // Four directory records on one entry's data: a zip bomb writes that data four times.
  Json::Value entries(Json::arrayValue);
  entries.append(FileEntry("bomb1.bin", std::string(100000, 'b')));
  for (const char* name : {"bomb2.bin", "bomb3.bin", "bomb4.bin"}) {
    Json::Value copy = FileEntry(name, "");
    // Index 0 is bomb1.bin, the first entry of the array, whose data this directory record points
    // at.
    copy["same_data_as"] = 0;
    entries.append(copy);
  }
  entries.append(FileEntry("honest.txt", "own data"));
  ASSERT_TRUE(Unzip(MakeZip(entries), dest_));
  // The first entry is refused along with its three copies, since its data is shared too; the
  // entry with data of its own is unpacked as usual.
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"honest.txt"}));
}

}  // namespace
