#include "tq_common/process/process_helper.h"

#include <fcntl.h>
#include <grp.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_snapshot.h"
#include "programs/test_process.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "tq_common/other/logger.h"

namespace ph = tq_common::process_helper;
using test_programs::Child;
using test_programs::CopyProgram;
using test_programs::UniqueName;
using test_programs::WaitForFile;

namespace {

// Serves as both the user id and the group id in RunAsNobody.
constexpr uid_t kNobody = 65534;

// Widens char by char, which is right for ASCII text only; a multi-byte character would become
// several wrong ones.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Changes just a to z, whatever the locale, to match the ASCII-only case folding that the lookups
// are tested for.
std::wstring Upper(const std::string& text) {
  std::wstring out = Wide(text);
  for (wchar_t& c : out) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return out;
}

// The processes these tests start never carry the product's own names (karvogc.exe and its
// siblings), so that whole-program runs in parallel never see them. Over 15 characters, and
// unique already in the first 15 (the kernel's short name), so that a look-up through the short
// name of another test's process never matches this one.
std::string LongName() { return UniqueName("kv", "-karvodefender.exe"); }

// JsonCpp's operator>> throws on text it cannot parse, so a broken record ends the test as a
// failure instead of giving an empty value.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  stream >> value;
  return value;
}

std::vector<std::string> Strings(const Json::Value& array) {
  std::vector<std::string> out;
  for (const Json::Value& item : array) out.push_back(item.asString());
  return out;
}

class ProcessHelperTest : public ::testing::Test {
 protected:
  // Records in the log that contain text.
  int CountRecords(const std::string& text) const { return log_.Count(text); }

  // Starts the argv recorder, copied as name into the test's folder, that records to record and sleeps.
  std::unique_ptr<Child> StartRecorder(const std::string& name, std::vector<std::string> argv,
                                       const std::filesystem::path& record) {
    // The copy is made once per name, so a second call with the same name starts another process
    // from the same file.
    std::string program = (dir_.path() / name).string();
    if (!std::filesystem::exists(program)) CopyProgram(KARVO_ARGV_RECORDER, dir_.path(), name);
    // An empty argv stands for the program path alone. A given one is passed as it is, so its
    // first entry may differ from the program's name.
    if (argv.empty()) argv.push_back(program);
    auto child = std::make_unique<Child>(
        program, argv,
        std::vector<std::string>{"KARVO_ARGV_FILE=" + record.string(), "KARVO_ARGV_SLEEP=60"});
    // The recorder writes the record itself, so once it is there the new program is running under
    // its own name and lookups cannot come too early. EXPECT is used because ASSERT cannot return
    // from a function with a result.
    EXPECT_FALSE(WaitForFile(record).empty()) << "recorder did not start";
    return child;
  }

  // A copy of the recorder named name, started through setpriv with the given user options in
  // a folder of its own that any user may enter; its record is written to *record.
  std::unique_ptr<Child> StartRecorderAs(std::vector<std::string> user_options,
                                         const std::string& name,
                                         const test_support::TempDir& folder,
                                         std::filesystem::path* record) {
    const std::filesystem::path out = folder / "out";
    const std::string program = CopyProgram(KARVO_ARGV_RECORDER, folder.path(), name);
    std::filesystem::create_directory(out);
    EXPECT_EQ(chmod(folder.path().c_str(), 0755), 0);
    EXPECT_EQ(chmod(out.c_str(), 0777), 0);
    *record = out / "record";
    std::vector<std::string> argv = {"setpriv"};
    argv.insert(argv.end(), user_options.begin(), user_options.end());
    argv.insert(argv.end(), {"--clear-groups", program});
    return std::make_unique<Child>(
        "/usr/bin/setpriv", argv,
        std::vector<std::string>{"KARVO_ARGV_FILE=" + record->string(), "KARVO_ARGV_SLEEP=60"});
  }

  test_support::TestLogger log_;
  test_support::TempDir dir_;
};

// Runs body in a forked child that has dropped root to nobody; returns body's result.
template <typename Body>
bool RunAsNobody(Body body) {
  // The body's result comes back as the exit code: 0 for true, 1 for false, and 2 when the
  // privileges could not be dropped, so a failed setup is not mistaken for false. Changes that the
  // body makes to variables stay in the child.
  pid_t pid = fork();
  if (pid == 0) {
    // The order matters: after setuid the process no longer has the right to change its groups.
    // _exit skips the destructors and exit handlers, which would otherwise act on the parent's
    // files.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ProcessHelperTest, FindsProcessesByFileNameIgnoringAsciiCase) {
  // A name over 15 characters, and an argv[0] that is not the program's name.
  const std::string name = LongName();
  auto child = StartRecorder(name, {"not-the-name"}, dir_ / "record");

  EXPECT_TRUE(ph::process_is_exist(Wide(name).c_str()));
  std::wstring mixed = Wide(name);
  mixed[0] = L'K';
  mixed[1] = L'V';
  mixed.replace(mixed.size() - 4, 4, L".EXE");
  EXPECT_TRUE(ph::process_is_exist(mixed.c_str()));
  std::vector<DWORD> ids;
  EXPECT_TRUE(ph::get_process_ids(Upper(name).c_str(), ids, 0));
  EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(child->pid())), ids.end());

  EXPECT_FALSE(ph::process_is_exist(L"not-the-name"));
  EXPECT_FALSE(ph::process_is_exist(Wide(UniqueName("karvo-absent", ".exe")).c_str()));
  ids.clear();
  EXPECT_FALSE(ph::get_process_ids(Wide(UniqueName("karvo-absent", ".exe")).c_str(), ids, 0));
  EXPECT_TRUE(ids.empty());
}

TEST_F(ProcessHelperTest, FindsAProcessWhoseExecutableWasDeleted) {
  const std::string name = UniqueName("deleted", ".exe");
  auto child = StartRecorder(name, {}, dir_ / "record");
  const std::filesystem::path program = dir_.path() / name;
  // The kernel now adds " (deleted)" to the target of the executable link; the name and the path
  // expected below are without that mark.
  std::filesystem::remove(program);

  EXPECT_TRUE(ph::process_is_exist(Wide(name).c_str()));
  EXPECT_EQ(ph::get_process_image_path(child->pid()), Wide(program.string()));
}

TEST_F(ProcessHelperTest, WithoutTheExecutableLinkTheCutKernelNameMatchesAsPrefix) {
  // A process of nobody's effective user whose real user is root may not be traced by nobody, so
  // nobody cannot read its executable link; the kernel's name, cut to its first 15 characters,
  // must still find the longer name.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start processes as another user";
  const std::string name = LongName();
  const std::string kernel_name = name.substr(0, 15);
  test_support::TempDir folder;
  std::filesystem::path record;
  auto child =
      StartRecorderAs({"--ruid=0", "--euid=65534", "--regid=65534"}, name, folder, &record);
  ASSERT_FALSE(WaitForFile(record).empty()) << "recorder did not start";
  std::string other_name = name;  // the same first 14 characters
  other_name[14] = other_name[14] == 'x' ? 'y' : 'x';
  EXPECT_TRUE(RunAsNobody([&] {
    std::vector<platform::ProcessEntry> entries;
    platform::take_process_snapshot(&entries);
    bool saw_short_name = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
      return e.short_name && e.exe_name == kernel_name;
    });
    return saw_short_name && ph::process_is_exist(Upper(name).c_str());
  }));
  EXPECT_FALSE(RunAsNobody([&] { return ph::process_is_exist(Wide(other_name).c_str()); }));
}

// Look-ups by name reach the caller's own user's processes only; ending one never reaches
// another user's.
TEST_F(ProcessHelperTest, LookUpsByNameAndEndingCountOnlyTheCallersUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start processes as another user";
  const std::string name = LongName();
  test_support::TempDir folder;
  std::filesystem::path record_file;
  auto others = StartRecorderAs({"--reuid=65534", "--regid=65534"}, name, folder, &record_file);
  const Json::Value record = ParseJson(WaitForFile(record_file));
  const DWORD id = record["pid"].asUInt();
  ASSERT_NE(id, 0u);

  EXPECT_FALSE(ph::process_is_exist(Wide(name).c_str()));
  std::vector<DWORD> ids;
  EXPECT_FALSE(ph::get_process_ids(Wide(name).c_str(), ids, 0));
  DWORD main_id = 0;
  EXPECT_TRUE(ph::get_main_process_id(Wide(name).c_str(), &main_id));
  EXPECT_EQ(main_id, 0u);
  EXPECT_FALSE(ph::terminate_process(id));
  EXPECT_EQ(kill(static_cast<pid_t>(id), 0), 0) << "another user's process was ended";

  // Its own user sees it.
  EXPECT_TRUE(RunAsNobody([&] {
    std::vector<DWORD> own;
    return ph::process_is_exist(Wide(name).c_str()) &&
           ph::get_process_ids(Wide(name).c_str(), own, 0) && own == std::vector<DWORD>{id};
  }));
}

TEST_F(ProcessHelperTest, ASnapshotThatCannotBeTakenFindsNothingAndLogsOnce) {
  const std::string name = LongName();
  auto child = StartRecorder(name, {"x"}, dir_ / "record");
  const int before = CountRecords("process_is_exist error");
  {
    platform::ScopedProcRoot broken((dir_.path() / "no-proc").string());
    EXPECT_FALSE(ph::process_is_exist(Wide(name).c_str()));
    // The 7 shows that a failed lookup leaves the caller's list as it was, neither cleared nor
    // extended.
    std::vector<DWORD> ids{7};
    EXPECT_FALSE(ph::get_process_ids(Wide(name).c_str(), ids, 0));
    EXPECT_EQ(ids, std::vector<DWORD>{7});
    DWORD main_id = 0;
    // True does not mean that a process was found: the id stays 0 here, so a caller has to check
    // the id as well.
    EXPECT_TRUE(ph::get_main_process_id(Wide(name).c_str(), &main_id));
    EXPECT_EQ(main_id, 0u);
    // 0xFFFFFFFF is the answer when the parent cannot be determined; 0 is not used for that.
    EXPECT_EQ(ph::get_parent_process_id(child->pid()), 0xFFFFFFFFu);
  }
  // Of the four functions called without a snapshot, process_is_exist alone adds a record, and the
  // next line shows that the log holds no other INFO records.
  EXPECT_EQ(CountRecords("process_is_exist error"), before + 1);
  EXPECT_EQ(CountRecords(" INFO"), CountRecords("process_is_exist error"));
}

// A copy of the multi-process program, started by the test, with its record.
struct ProcessTree {
  std::unique_ptr<Child> root;
  Json::Value record;
};

// Starts the program and returns once three processes carry the name: the root and its two copies.
// With low_ids the copies are asked to take lower ids than the root; the record's low_pids tells
// whether that worked.
ProcessTree StartTree(const std::filesystem::path& folder, const std::string& name, bool low_ids) {
  std::string program = CopyProgram(KARVO_SPAWN_COPIES, folder, name);
  std::filesystem::path record = folder / (name + ".json");
  std::vector<std::string> env{"KARVO_SPAWN_FILE=" + record.string()};
  if (low_ids) env.push_back("KARVO_SPAWN_LOW_PIDS=1");
  ProcessTree tree;
  tree.root = std::make_unique<Child>(program, std::vector<std::string>{program}, env);
  tree.record = ParseJson(WaitForFile(record));
  // The copies exec after the record is written: wait until they carry the name.
  std::vector<DWORD> ids;
  // get_process_ids appends, so the list is emptied on each round; otherwise repeated rounds would
  // add up to a wrong count. If the wait runs out, the callers' own checks on the ids fail.
  test_programs::WaitUntil([&] {
    ids.clear();
    ph::get_process_ids(Wide(name).c_str(), ids, 0);
    return ids.size() == 3;
  });
  return tree;
}

TEST_F(ProcessHelperTest, TheRootOfAMultiProcessProgramIsFoundWhereverItIsListed) {
  // Runs with both id orders, because an implementation that simply takes the first listed process
  // could pass with the normal one.
  for (bool low_ids : {false, true}) {
    const std::string name = UniqueName("karvogc", ".exe");
    ProcessTree tree = StartTree(dir_.path() / name, name, low_ids);
    ASSERT_TRUE(tree.record.isObject());
    const DWORD root = tree.record["root"].asUInt();

    std::vector<DWORD> ids;
    ASSERT_TRUE(ph::get_process_ids(Wide(name).c_str(), ids, 0));
    ASSERT_EQ(ids.size(), 3u);
    // Without root the lower ids may be refused, and the test then goes on with the order it got.
    // With root a refusal is a failure, or the harder case would be skipped unnoticed.
    if (low_ids && !tree.record["low_pids"].asBool() && geteuid() == 0) {
      ADD_FAILURE() << "could not give the copies lower ids (needs root privileges)";
    }
    if (tree.record["low_pids"].asBool()) {
      EXPECT_NE(ids.front(), root) << "the root must not be listed first";
    }

    DWORD main_id = 0;
    EXPECT_TRUE(ph::get_main_process_id(Wide(name).c_str(), &main_id));
    EXPECT_EQ(main_id, root);
    EXPECT_EQ(ph::get_parent_process_id(tree.record["children"][0].asUInt()), root);
  }
}

TEST_F(ProcessHelperTest, OfUnrelatedProcessesTheFirstListedIsTheRoot) {
  // Both recorders are started by the test itself, so neither is the parent of the other and there
  // is no common root to find.
  const std::string name = UniqueName("karvogc", ".exe");
  auto first = StartRecorder(name, {}, dir_ / "record1");
  auto second = StartRecorder(name, {}, dir_ / "record2");
  std::vector<DWORD> ids;
  ASSERT_TRUE(ph::get_process_ids(Wide(name).c_str(), ids, 0));
  ASSERT_EQ(ids.size(), 2u);

  DWORD main_id = 0;
  EXPECT_TRUE(ph::get_main_process_id(Wide(name).c_str(), &main_id));
  EXPECT_EQ(main_id, ids.front());

  // An absent name also gives true and leaves the output alone, so 0 is what tells the caller that
  // nothing was found.
  DWORD untouched = 0;
  EXPECT_TRUE(ph::get_main_process_id(Wide(UniqueName("karvo-absent", ".exe")).c_str(), &untouched));
  EXPECT_EQ(untouched, 0u);
}

TEST_F(ProcessHelperTest, ChildrenOfAParentAreAppendedToTheList) {
  const std::string name = UniqueName("karvogc", ".exe");
  ProcessTree tree = StartTree(dir_.path() / name, name, false);
  ASSERT_TRUE(tree.record.isObject());
  const DWORD root = tree.record["root"].asUInt();
  std::vector<DWORD> children{tree.record["children"][0].asUInt(),
                              tree.record["children"][1].asUInt()};
  std::sort(children.begin(), children.end());

  // The made-up first id must survive in front, which gives three entries: it and the two
  // children. The root is not its own child and so is not listed.
  std::vector<DWORD> ids{1234567};
  EXPECT_TRUE(ph::get_process_ids(Wide(name).c_str(), ids, root));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], 1234567u);
  // The order in which processes are listed is not promised, so both sides are sorted before they
  // are compared.
  std::vector<DWORD> added(ids.begin() + 1, ids.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, children);

  // The copies have no children of their own, so filtering by one of them finds nothing, although
  // the name matches.
  ids.clear();
  EXPECT_FALSE(ph::get_process_ids(Wide(name).c_str(), ids, children[0]));
}

TEST_F(ProcessHelperTest, CommandLineIsTheJoinedArgumentsByEitherRoute) {
  auto child = StartRecorder(UniqueName("client", ".exe"), {"x.exe", "--data=0A1B", "two words"},
                             dir_ / "record");
  const DWORD pid = child->pid();
  // Arguments are joined with single spaces and without quotes, so "two words" can no longer be
  // told from two arguments.
  const std::wstring expected = L"x.exe --data=0A1B two words";

  EXPECT_EQ(ph::get_process_command_line(pid), expected);
  std::wstring text;
  EXPECT_TRUE(ph::get_command_line_by_peb(pid, &text));
  EXPECT_EQ(text, expected);
  text.clear();
  EXPECT_TRUE(ph::get_command_line_by_wmi(pid, &text));
  EXPECT_EQ(text, expected);

  {
    // The first route reads the process file system; the second still serves without it.
    platform::ScopedProcRoot broken((dir_.path() / "no-proc").string());
    EXPECT_FALSE(ph::get_command_line_by_peb(pid, &text));
    EXPECT_EQ(ph::get_process_command_line(pid), expected);
  }

  // With the process gone the combined call gives an empty text, while the single route reports
  // the failure through its result.
  child->Kill();
  EXPECT_EQ(ph::get_process_command_line(pid), L"");
  EXPECT_FALSE(ph::get_command_line_by_wmi(pid, &text));
}

TEST_F(ProcessHelperTest, AnEmptyCommandLineFailsTheFirstRoute) {
  // The recorder gets one argument, the empty string. The first route treats that as a failure
  // rather than as a success with empty text.
  auto child = StartRecorder(UniqueName("client", ".exe"), {""}, dir_ / "record");
  std::wstring text;
  EXPECT_FALSE(ph::get_command_line_by_peb(child->pid(), &text));
  EXPECT_EQ(ph::get_process_command_line(child->pid()), L"");
}

// create_process starts processes that are not ours to collect; they are killed at scope end.
struct StartedGuard {
  // A pointer, because the guard is set up before create_process fills the structure in; it reads
  // the values at scope end.
  PROCESS_INFORMATION* info;
  ~StartedGuard() {
    // After a failed start the id may be 0, and kill with 0 would signal the test's own process
    // group. The end is awaited on the handle, as waitpid works just for one's own children.
    if (info->hProcess.valid()) {
      kill(static_cast<pid_t>(info->dwProcessId), SIGKILL);
      info->hProcess.wait_exit(-1);
    }
  }
};

class CreateProcessTest : public ProcessHelperTest {
 protected:
  // create_process takes no environment, so the recorder's settings are put into the test's own,
  // from which the started program inherits them.
  void SetUp() override {
    name_ = UniqueName("client", ".exe");
    program_ = CopyProgram(KARVO_ARGV_RECORDER, dir_.path(), name_);
    setenv("KARVO_ARGV_FILE", (dir_ / "record").c_str(), 1);
    setenv("KARVO_ARGV_SLEEP", "60", 1);
  }
  // Left in place, the settings would reach programs started by later tests in this process, which
  // rely on a recorder that does not sleep.
  void TearDown() override {
    unsetenv("KARVO_ARGV_FILE");
    unsetenv("KARVO_ARGV_SLEEP");
  }
  Json::Value Record() { return ParseJson(WaitForFile(dir_ / "record")); }

  std::string name_;
  std::string program_;
};

TEST_F(CreateProcessTest, CommandLineTokensAreTheWholeArgv) {
  // Quotes group words and \" stands for a plain quote, so this line makes three arguments. The
  // first token becomes argv[0]; the program path is not put in front of it.
  std::wstring command_line = LR"(--data=0A1B "two words" a\"b)";
  PROCESS_INFORMATION info;
  StartedGuard guard{&info};
  ASSERT_TRUE(ph::create_process(Wide(program_).c_str(), command_line.data(), nullptr, &info));
  Json::Value record = Record();
  EXPECT_EQ(Strings(record["argv"]),
            (std::vector<std::string>{"--data=0A1B", "two words", "a\"b"}));
  EXPECT_EQ(record["pid"].asUInt(), info.dwProcessId);
  // A null folder means that the program starts in the caller's current folder.
  EXPECT_EQ(record["cwd"].asString(), std::filesystem::current_path().string());
}

TEST_F(CreateProcessTest, WithoutACommandLineArgv0IsTheProgramAndTheFolderIsApplied) {
  PROCESS_INFORMATION info;
  StartedGuard guard{&info};
  std::filesystem::create_directories(dir_ / "work");
  ASSERT_TRUE(ph::create_process(Wide(program_).c_str(), nullptr,
                                 Wide((dir_ / "work").string()).c_str(), &info));
  Json::Value record = Record();
  EXPECT_EQ(Strings(record["argv"]), std::vector<std::string>{program_});
  EXPECT_EQ(record["cwd"].asString(), (dir_ / "work").string());
  EXPECT_TRUE(ph::process_is_exist(Upper(name_).c_str()));
}

TEST_F(CreateProcessTest, TheStartedProgramIsDetachedAndInheritsNoDescriptor) {
  // A descriptor opened without close-on-exec must still not reach the new program.
  int leaked = open("/dev/null", O_RDONLY);
  // Has to lie above the standard descriptors 0 to 2, since the check below accepts those and
  // would miss a leak among them.
  ASSERT_GE(leaked, 3);
  PROCESS_INFORMATION info;
  StartedGuard guard{&info};
  std::wstring command_line = L"x";
  bool started = ph::create_process(Wide(program_).c_str(), command_line.data(), nullptr, &info);
  // Closed before the assertion, which leaves the test on failure and would keep the descriptor
  // open.
  close(leaked);
  ASSERT_TRUE(started);
  Json::Value record = Record();

  std::vector<int> fds;
  for (const Json::Value& fd : record["fds"]) fds.push_back(fd.asInt());
  EXPECT_TRUE(std::all_of(fds.begin(), fds.end(), [](int fd) { return fd <= 2; }))
      << record["fds"].toStyledString();
  // The id reported is the running program's, and it is not a child of ours.
  EXPECT_EQ(record["pid"].asUInt(), info.dwProcessId);
  EXPECT_EQ(record["exe"].asString(), program_);
  // Another parent and the ECHILD below show the detachment from both sides: the program does not
  // report us as its parent, and we cannot collect it.
  EXPECT_NE(record["ppid"].asInt(), getpid());
  EXPECT_EQ(waitpid(static_cast<pid_t>(info.dwProcessId), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Once it ends nothing of it stays behind with us.
  kill(static_cast<pid_t>(info.dwProcessId), SIGKILL);
  EXPECT_TRUE(info.hProcess.wait_exit(-1));
  // With -1 waitpid asks for any child, so this also rules out a helper process left over from the
  // start. A child still running would give 0 instead.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(CreateProcessTest, AStartedProgramThatNoSnapshotShowsIsNotCountedAsStarted) {
  PROCESS_INFORMATION info;
  StartedGuard guard{&info};
  std::wstring command_line = L"x";
  bool started;
  {
    // Limited to the start itself. The start is confirmed through a snapshot, so without one the
    // call gives false although the program runs, and a caller still has to deal with the handle
    // in info.
    platform::ScopedProcRoot broken((dir_.path() / "no-proc").string());
    started = ph::create_process(Wide(program_).c_str(), command_line.data(), nullptr, &info);
  }
  EXPECT_FALSE(started);
  // It ran all the same, and info holds its id and handle.
  EXPECT_EQ(Record()["pid"].asUInt(), info.dwProcessId);
  EXPECT_NE(info.dwProcessId, 0u);
  EXPECT_TRUE(info.hProcess.valid());
}

// Uses the plain fixture on purpose: CreateProcessTest would set the recorder to sleep for 60
// seconds, while here 150 programs, 50 on each of three threads, have to end quickly.
TEST_F(ProcessHelperTest, StartsOnSeveralThreadsAtOnceDoNotWaitForEachOther) {
  // A start must not depend on descriptors that the starts of other threads hold for a moment.
  const std::wstring program =
      Wide(CopyProgram(KARVO_ARGV_RECORDER, dir_.path(), UniqueName("quick", ".exe")));
  constexpr int kThreads = 3;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        PROCESS_INFORMATION info;
        std::wstring command_line = L"x";
        ph::create_process(program.c_str(), command_line.data(), nullptr, &info);  // ends at once
      }
      ++finished;
    });
  }
  const bool all_finished = test_programs::WaitUntil([&] { return finished == kThreads; });
  // Joining a blocked thread would hang the test, so after a timeout the threads are detached. One
  // of the two is required, as destroying a joinable std::thread ends the whole program.
  for (std::thread& thread : threads) all_finished ? thread.join() : thread.detach();
  EXPECT_TRUE(all_finished) << "starts on parallel threads blocked each other";
}

// Failures are told apart by errno, which has to reach the caller from the failed start. ENOENT
// stands for a missing program and also for a missing working folder.
TEST_F(CreateProcessTest, AProgramThatCannotRunIsNotStarted) {
  PROCESS_INFORMATION info;
  std::wstring command_line = L"x";
  EXPECT_FALSE(ph::create_process(Wide((dir_ / "missing.exe").string()).c_str(),
                                  command_line.data(), nullptr, &info));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(info.dwProcessId, 0u);

  std::string plain = dir_.Write("plain.exe", "not a program").string();
  EXPECT_FALSE(ph::create_process(Wide(plain).c_str(), nullptr, nullptr, &info));
  // EACCES is the answer for a file without execute permission; an executable file with unusable
  // content would give ENOEXEC.
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(ph::create_process(Wide(program_).c_str(), nullptr,
                                  Wide((dir_ / "no-folder").string()).c_str(), &info));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ProcessHelperTest, TerminateProcessEndsALiveProcessAndLogsItsPath) {
  const std::string name = UniqueName("victim", ".exe");
  auto child = StartRecorder(name, {"x"}, dir_ / "record");
  const int before = CountRecords("terminate_process_by_id = ");

  // Id 0 counts as success with nothing done and nothing logged. Passed on to kill it would hit
  // the test's own process group.
  EXPECT_TRUE(ph::terminate_process(0));
  EXPECT_EQ(CountRecords("terminate_process_by_id = "), before);

  EXPECT_TRUE(ph::terminate_process(child->pid()));
  int status = child->Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The executable link of a killed process can no longer be read, so the path in the record has
  // to be looked up before the kill.
  EXPECT_EQ(CountRecords("terminate_process_by_id = " + (dir_.path() / name).string()), 1);
  EXPECT_EQ(CountRecords("DEBUG"), CountRecords("terminate_process_by_id = "));
}

TEST_F(ProcessHelperTest, TerminateProcessRefusesWhatItCannotEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  auto child = StartRecorder(UniqueName("protected", ".exe"), {"x"}, dir_ / "record");
  const pid_t pid = child->pid();
  // Make sure the log file exists, so that a record from the child could be written.
  g_logger->Log(LOG_LEVEL_WARN, __FILE__, "test", __LINE__, "marker");
  // Opens the log files to other users, so that an unchanged count below does not merely mean that
  // nobody could not write to them.
  for (const auto& entry : std::filesystem::directory_iterator(log_.folder())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  }
  const int before = CountRecords("terminate_process_by_id");

  EXPECT_FALSE(RunAsNobody([pid] { return ph::terminate_process(pid); }));
  EXPECT_EQ(kill(pid, 0), 0) << "the process must still run";
  // The id lies far above the highest one that Linux hands out, so it cannot belong to a running
  // process by chance.
  EXPECT_FALSE(ph::terminate_process(0x7FFFFFF0));  // no such process
  EXPECT_EQ(CountRecords("terminate_process_by_id"), before);
}

TEST(ProcessHelperPaths, PathsAreCopiedAsTheyAre) {
  wchar_t buffer[260];
  EXPECT_TRUE(ph::device_path_to_dos_path(L"/opt/karvo/karvogc.exe", buffer));
  EXPECT_STREQ(buffer, L"/opt/karvo/karvogc.exe");
  EXPECT_FALSE(ph::device_path_to_dos_path(nullptr, buffer));
  EXPECT_FALSE(ph::device_path_to_dos_path(L"/x", nullptr));
  // 260 characters need 261 places with the terminator, one more than the buffer has, so the path
  // is refused rather than cut.
  EXPECT_FALSE(ph::device_path_to_dos_path(std::wstring(260, L'a').c_str(), buffer));
  EXPECT_TRUE(ph::enable_debug_privilege(true));
  EXPECT_TRUE(ph::enable_debug_privilege(false));

  ASSERT_TRUE(ph::get_process_module_path(getpid(), buffer));
  EXPECT_EQ(std::filesystem::path(buffer), std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(ph::get_process_image_path(getpid()), buffer);
  // A process that does not exist gives an empty path, which is how callers recognise the failure.
  EXPECT_EQ(ph::get_process_image_path(0x7FFFFFF0), L"");
}

}  // namespace
