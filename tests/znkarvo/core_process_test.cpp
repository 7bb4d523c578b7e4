// The launcher core with real processes: the main client's payload checked on the started side,
// the update copy's payload read back by a started copy, the single-instance rule, stray main
// clients, waiting for the client and the dialog's end of an installed update.
//
// The program runs in a PID namespace of its own (isolated_run --pid), so that its look-ups see
// only the processes it starts; its update copies are still seen by look-ups outside, and it
// serves the development ports, so each test also holds the locks of those.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "build_config.h"
#include "platform/process_signal.h"
#include "platform/named_object_folder.h"
#include "platform/process_snapshot.h"
#include "platform/process_start.h"
#include "platform/profile_ini.h"
#include "programs/test_process.h"
#include "support/dev_port_lock.h"
#include "support/named_object_probe.h"
#include "support/test_server.h"
#include "support/version_reply.h"
#include "support/update_copy_lock.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_user.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/constants.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/process/process_helper.h"
#include "platform/dialog/recording_backend.h"
#include "znkarvo/znkarvo_core.h"
#include "znkarvo/znkarvo_dlg.h"

namespace fs = std::filesystem;
using test_programs::CopyProgram;
using test_programs::WaitForFile;
using test_programs::WaitUntil;
using tq_common::other_helper::utf8_to_wide;

namespace {

// The parser's verdict is not passed on. A member that is not in the record reads as 0, false or
// an empty string, which the tests use for members the probe writes only in some cases, such as
// "closed".
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The probe's recorded dialog calls, one per line.
std::string JoinCalls(const Json::Value& record) {
  // The order of the calls is kept, and a record without calls gives an empty string, so a test
  // can search for one call or require that there was none.
  std::string text;
  for (const Json::Value& call : record["calls"]) text += call.asString() + "\n";
  return text;
}

// Reverses znkarvo::scramble_payload: takes the hex text, undoes RC4 with the shared payload key
// and returns the plain JSON.
std::string Unscramble(const std::string& hex) {
  const std::string& key = tq_common::constants::payload_key;
  return tq_common::other_helper::rc4_hex_decrypt(hex.c_str(), int(hex.size()), key.c_str(),
                                                  int(key.size()));
}

// A program started detached (not our child, so no zombie stays behind); killed at scope end.
class Detached {
 public:
  // hold_stdin: the program's stdin is a pipe that stays open until the object ends.
  Detached(const std::string& program, std::vector<std::string> argv,
           std::vector<std::pair<std::string, std::string>> env = {}, bool hold_stdin = false) {
    for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    platform::StartRequest request;
    request.program = program;
    request.argv = std::move(argv);
    int fds[2] = {-1, -1};
    if (hold_stdin && pipe2(fds, O_CLOEXEC) == 0) {
      request.stdin_fd = fds[0];
      stdin_writer_.reset(fds[1]);
    }
    started_ = platform::start_detached(request, &pid_, &handle_);
    if (fds[0] >= 0) close(fds[0]);
    for (auto& [name, value] : env) unsetenv(name.c_str());
  }
  ~Detached() { Kill(); }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  bool alive() const { return started_ && !handle_.wait_exit(0); }
  void Kill() {
    if (started_ && alive()) {
      platform::kill_process(handle_);
      handle_.wait_exit(-1);
    }
  }
  bool WaitExit() const { return handle_.wait_exit(30000); }
  // Closes the held stdin (the end of file a holding program waits for).
  void ReleaseStdin() { stdin_writer_.reset(); }

 private:
  // Members are destroyed after the destructor's body, so the program is killed while its stdin is
  // still open and does not first see an end of file.
  platform::UniqueFd stdin_writer_;
  bool started_ = false;
  pid_t pid_ = 0;
  platform::ProcessHandle handle_;
};

// The served folder www with its file server, and the version server on the first test
// environment's port (the probes' LaunchMode 1).
struct UpdateServers {
  static test_support::TestServerOptions FileOptions(const test_support::TempDir& root) {
    test_support::TestServerOptions options;
    options.root = root.path().string();
    return options;
  }
  static test_support::TestServerOptions VersionOptions() {
    test_support::TestServerOptions options;
    options.modules = {"version_server"};
    options.port = test_support::test1_port();
    return options;
  }

  test_support::TempDir www;
  test_support::TestServer files{FileOptions(www)};
  test_support::TestServer versions{VersionOptions()};
};

class CoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("XDG_RUNTIME_DIR");  // never consulted; tests set it to show that
    ASSERT_FALSE(tq_common::process_helper::process_is_exist(L"karvogc.exe"));
  }

  // Copies a helper program into the test's folder under the name it is to be seen by, since
  // process look-ups go by the program's file name.
  std::string Install(const std::string& source, const std::string& name) {
    return CopyProgram(source, dir_.path(), name);
  }

  // Runs the probe under that name with that argv; returns its record.
  Json::Value Probe(const std::string& name, std::vector<std::string> argv,
                    const std::string& mode = "start",
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    std::string program = Install(KARVO_CORE_PROBE, name);
    // The list is the whole argv, including its first entry. With no list the program's own path
    // is passed, as in an ordinary start; a payload given alone therefore becomes argv[0].
    if (argv.empty()) argv = {program};
    // A new name for each call, because a test may run several probes and must not read the record
    // of an earlier one.
    fs::path out = dir_ / test_programs::UniqueName("probe", ".json");
    // These are added last and set with overwriting, so they win over variables of the same name
    // passed by the caller.
    env.insert(env.end(), {{"KARVO_PROBE_DIR", dir_.path().string()},
                           {"KARVO_PROBE_OUT", out.string()},
                           {"KARVO_PROBE_MODE", mode}});
    Detached probe(program, argv, env);
    EXPECT_TRUE(probe.started());
    probe.WaitExit();
    // The probe writes to a temporary name and renames it, so as soon as the file can be seen its
    // content is complete.
    return ParseJson(WaitForFile(out));
  }

  // Whether another process finds the named object in place.
  bool NamedObjectExists(const std::wstring& name) {
    return test_support::named_object_seen_by_another_process(KARVO_NAMED_OBJECT_HOLDER, name);
  }

  test_support::DevPortLock lock_;
  test_support::UpdateCopyLock copy_lock_;  // probes run under the update copy's name
  test_support::TempDir dir_;
  test_support::TestLogger logger_;
};

// The named object behind the single-instance rule. The tests expect it while a first normal start
// is held and expect it gone once that process has ended.
const std::wstring kMutex = L"{6EB5A626-9339-4577-8B61-78735E23A9F4}";

TEST(Payloads, MainClientPayloadIsCompactJsonWithTheDayFlag) {
  const std::string json = znkarvo::main_exe_launch_json(2024, 3, 9);
  const std::string flag = znkarvo::day_flag(2024, 3, 9);
  // The exact text matters, as it is what gets scrambled: members in alphabetical order, no blanks
  // between them and one line feed at the end.
  EXPECT_EQ(json, "{\"base_channel\":\"znlx666_1karvo\",\"flag\":\"" + flag + "\",\"version\":1782}\n");
  // The flag is the upper-case MD5 of the marker followed by year, month and day. Month and day
  // are not padded with zeros: March 9th is "_2024_3_9", not "_2024_03_09".
  EXPECT_EQ(flag, tq_common::other_helper::get_string_md5(
                      (std::string(build_config::kFLAG_MARKER) + "_2024_3_9").c_str()));
  EXPECT_EQ(flag.size(), 32u);
  EXPECT_EQ(flag.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // The flag changes with the date: the next day, a new month, a new year.
  EXPECT_NE(znkarvo::day_flag(2024, 3, 10), flag);
  EXPECT_NE(znkarvo::day_flag(2024, 12, 31), znkarvo::day_flag(2025, 1, 1));
  // January 11th and November 1st would both end in "111" if the numbers were simply joined. The
  // underscores keep them apart as "_1_11" and "_11_1".
  EXPECT_NE(znkarvo::day_flag(2024, 1, 11), znkarvo::day_flag(2024, 11, 1));
}

TEST(Payloads, RenamePayloadKeysInOrderAndScrambledAsUpperHex) {
  const std::string json = znkarvo::rename_launch_json("http://h/l.xml", "新版本 \"x\"", 0, 3);
  EXPECT_EQ(json,
            "{\"is_gray_update\":0,\"update_content\":\"\\u65b0\\u7248\\u672c \\\"x\\\"\",\"update_type\":3,"
            "\"xml_url\":\"http://h/l.xml\"}\n");
  const std::wstring scrambled = znkarvo::scramble_payload(json);
  // RC4 keeps the length and each byte becomes two hex digits, which makes the text exactly twice
  // as long as the JSON.
  EXPECT_EQ(scrambled.size(), json.size() * 2);
  EXPECT_EQ(scrambled.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
  EXPECT_EQ(Unscramble(tq_common::other_helper::wide_to_utf8(scrambled)), json);
}

TEST_F(CoreProcessTest, MainClientIsStartedWithItsPayloadAsWholeArgv) {
  const fs::path record = dir_ / "argv.json";
  Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  // LaunchMainExe takes no environment, so the recorder's settings are placed in this process and
  // inherited. The sleep keeps the client running long enough for the "already running" part
  // below.
  setenv("KARVO_ARGV_FILE", record.c_str(), 1);
  setenv("KARVO_ARGV_SLEEP", "30", 1);
  CoreWrapper core(nullptr, utf8_to_wide(dir_.path().string()));
  // The payload carries a flag for the current day, so the expected value needs the date of the
  // launch.
  boost::gregorian::date today = boost::gregorian::day_clock::local_day();
  ASSERT_TRUE(core.LaunchMainExe());
  unsetenv("KARVO_ARGV_FILE");
  unsetenv("KARVO_ARGV_SLEEP");
  Json::Value started = ParseJson(WaitForFile(record));
  // The payload is the whole argv: it stands at position 0, where a program path would normally
  // be. Which program really ran is seen from "exe" further down.
  ASSERT_EQ(started["argv"].size(), 1u);
  const std::string arg = started["argv"][0].asString();
  ASSERT_EQ(arg.rfind("--data=", 0), 0u);
  // "--data=" has seven characters; what follows is the scrambled payload in hex.
  const std::string hex = arg.substr(7);
  EXPECT_EQ(hex.size() % 2, 0u);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(Unscramble(hex), znkarvo::main_exe_launch_json(today.year(), today.month().as_number(),
                                                           today.day()));
  EXPECT_EQ(started["exe"].asString(), (dir_ / "karvogc.exe").string());
  EXPECT_EQ(logger_.Count("launch core exe error"), 0);

  // Already running: nothing more is started, and that counts as started.
  fs::remove(record);
  EXPECT_TRUE(core.LaunchMainExe());
  EXPECT_FALSE(fs::exists(record));
  // LaunchMainExe hands back no process handle, so the client is ended through the pid it recorded
  // itself.
  tq_common::process_helper::terminate_process(started["pid"].asUInt());
  // Ending is not immediate, and while a client is still found LaunchMainExe returns true without
  // looking for the file. The next check needs it gone.
  ASSERT_TRUE(WaitUntil([] { return !tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));

  // Missing main client: false, with the record.
  fs::remove(dir_ / "karvogc.exe");
  EXPECT_FALSE(core.LaunchMainExe());
  EXPECT_EQ(logger_.Count("launch core exe error"), 1);
}

TEST_F(CoreProcessTest, UpdateCopyReadsBackItsPayload) {
  // This core only lends its fields to GetRenameLaunchArgs; it starts nothing. The values hold
  // quotes, an ampersand and Chinese text, so the way through JSON, scrambling and the command
  // line is tried with characters that need care.
  CoreWrapper writer(nullptr, utf8_to_wide(dir_.path().string()));
  writer.xml_url = "http://127.0.0.1:1/list.xml?a=1&b=\"2\"";
  writer.update_content = "更新 内容";
  writer.is_gray_update = 0;
  writer.update_type = 3;
  const std::string payload = tq_common::other_helper::wide_to_utf8(writer.GetRenameLaunchArgs());
  // The payload goes in as argv[0] with nothing behind it, which is why the log must show "argc =
  // 1". The probe's file name matters too, since the update copy is known by it.
  Json::Value copy = Probe("__update__.exe", {payload});
  EXPECT_EQ(copy["launch_state"].asInt(), kLaunchUpdateCopy);
  EXPECT_EQ(copy["xml_url"].asString(), writer.xml_url);
  EXPECT_EQ(copy["update_content"].asString(), writer.update_content);
  EXPECT_EQ(copy["is_gray_update"].asInt(), 0);
  EXPECT_EQ(copy["update_type"].asInt(), 3);
  EXPECT_TRUE(copy["can_run"].asBool());
  EXPECT_NE(copy["log"].asString().find("argc = 1"), std::string::npos);
}

TEST_F(CoreProcessTest, MissingPayloadMembersGiveEmptyOrZero) {
  // The payload is properly scrambled and holds valid JSON, so the state is still that of an
  // update copy. The members it lacks become an empty string or 0 instead of making the start
  // fail.
  const std::wstring payload = znkarvo::scramble_payload("{\"update_type\":1}\n");
  Json::Value copy = Probe("__update__.exe", {tq_common::other_helper::wide_to_utf8(payload)});
  EXPECT_EQ(copy["launch_state"].asInt(), kLaunchUpdateCopy);
  EXPECT_EQ(copy["update_type"].asInt(), 1);
  EXPECT_EQ(copy["xml_url"].asString(), "");
  EXPECT_EQ(copy["update_content"].asString(), "");
  EXPECT_EQ(copy["is_gray_update"].asInt(), 0);
  // A payload whose root is not an object is a normal start.
  Json::Value other = Probe("__update__.exe",
                            {tq_common::other_helper::wide_to_utf8(znkarvo::scramble_payload("[1]\n"))});
  EXPECT_EQ(other["launch_state"].asInt(), kLaunchNormal);
}

TEST_F(CoreProcessTest, NormalStartsWithAndWithoutArguments) {
  const std::string program = (dir_ / "karvolauncher.exe").string();
  Json::Value bare = Probe("karvolauncher.exe", {});
  EXPECT_EQ(bare["launch_state"].asInt(), kLaunchNormal);
  EXPECT_NE(bare["log"].asString().find("argc = 1"), std::string::npos);
  EXPECT_NE(bare["log"].asString().find("cmd = " + program), std::string::npos);
  // "two words" is one argument with a blank in it; counting it as one gives the three in the log.
  Json::Value more = Probe("karvolauncher.exe", {program, "-x", "two words"});
  EXPECT_EQ(more["launch_state"].asInt(), kLaunchNormal);
  EXPECT_NE(more["log"].asString().find("argc = 3"), std::string::npos);
  EXPECT_TRUE(more["init"].asBool());
  EXPECT_TRUE(more["can_run"].asBool());
}

TEST_F(CoreProcessTest, SecondNormalStartQuitsAndTheFirstHoldsOn) {
  std::string program = Install(KARVO_CORE_PROBE, "karvolauncher.exe");
  fs::path first_out = dir_ / "first.json";
  // The first probe writes its record and then blocks on its stdin, which this object keeps open.
  // It therefore stays alive, still holding the named object, while the others are started.
  Detached first(program, {program},
                 {{"KARVO_PROBE_DIR", dir_.path().string()},
                  {"KARVO_PROBE_OUT", first_out.string()},
                  {"KARVO_PROBE_HOLD", "1"}},
                 true);
  // The record appears only after CanRun has returned. Starting the second probe earlier would
  // leave it open which of the two comes first.
  Json::Value first_record = ParseJson(WaitForFile(first_out));
  EXPECT_TRUE(first_record["can_run"].asBool());
  EXPECT_TRUE(NamedObjectExists(kMutex));

  // The second program has another file name, so it is turned away because of the named object and
  // not because a process of the same name is running.
  Json::Value second = Probe("karvolauncher2.exe", {});
  EXPECT_FALSE(second["can_run"].asBool());
  EXPECT_NE(second["log"].asString().find("quit 1"), std::string::npos);
  EXPECT_TRUE(first.alive());
  EXPECT_TRUE(NamedObjectExists(kMutex));

  // The update copy takes and tests no mutex.
  Json::Value copy = Probe("__update__.exe",
                           {tq_common::other_helper::wide_to_utf8(znkarvo::scramble_payload(
                               znkarvo::rename_launch_json("u", "c", 0, 1)))});
  EXPECT_EQ(copy["launch_state"].asInt(), kLaunchUpdateCopy);
  EXPECT_TRUE(copy["can_run"].asBool());
  first.Kill();
  // Kill returned only after the process had ended, so the object can be looked for at once. It
  // goes with the process that held it.
  EXPECT_FALSE(NamedObjectExists(kMutex));
}

TEST_F(CoreProcessTest, RunningMainClientStopsInitAfterTheChannelFileAndRes) {
  std::string client = Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  Detached running(client, {client, "--data=00"}, {{"KARVO_ARGV_SLEEP", "30"}});
  ASSERT_TRUE(WaitUntil([] { return tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));
  // Init fails here but has already created the res folder and written the channel file, so both
  // exist even though the start is given up.
  Json::Value record = Probe("karvolauncher.exe", {});
  EXPECT_FALSE(record["init"].asBool());
  // The probe adds "can_run" only when Init returned true. Its absence, unlike a value of false,
  // shows that CanRun was not called.
  EXPECT_FALSE(record.isMember("can_run"));
  EXPECT_TRUE(fs::is_directory(dir_ / "res"));
  const std::wstring channel = utf8_to_wide((dir_ / "channelconfig.cfg").string());
  EXPECT_EQ(platform::GetPrivateProfileStringW(L"channel", L"from", L"", channel.c_str()),
            L"znlx666_1karvo");
  EXPECT_FALSE(NamedObjectExists(kMutex));
}

TEST_F(CoreProcessTest, StrayMainClientIsEndedAndOneWithItsPayloadIsLeftAlone) {
  std::string client = Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  CoreWrapper core(nullptr, utf8_to_wide(dir_.path().string()));
  EXPECT_TRUE(core.KillStrayMainExe());  // none running

  {
    // Its argv holds a path and "-x" but no "--data=", which makes it a stray. The scope ends each
    // process before the next one is started, so the cases do not mix.
    Detached stray(client, {client, "-x"}, {{"KARVO_ARGV_SLEEP", "30"}});
    ASSERT_TRUE(WaitUntil([] { return tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));
    EXPECT_TRUE(core.KillStrayMainExe());
    // KillStrayMainExe does end the process, but the end may come a moment later, so the test
    // waits for it instead of asking once.
    EXPECT_TRUE(stray.WaitExit());
  }
  {
    // The payload is the whole argv, in the way LaunchMainExe starts the client, so this process
    // has to survive the call.
    Detached launched(client, {"--data=0A1B"}, {{"KARVO_ARGV_SLEEP", "30"}});
    ASSERT_TRUE(WaitUntil([] { return tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));
    EXPECT_TRUE(core.KillStrayMainExe());
    EXPECT_TRUE(launched.alive());
  }
  {
    // A root with its payload and two child copies without one: only the root is looked at.
    std::string spawner = Install(KARVO_SPAWN_COPIES, "karvogc.exe");
    fs::path spawn_file = dir_ / "spawn.json";
    Detached root(spawner, {"--data=0A1B"}, {{"KARVO_SPAWN_FILE", spawn_file.string()}});
    // The spawner records its children's pids once they exist. Waiting for the file makes sure
    // that all three processes are there before the look-up.
    Json::Value spawned = ParseJson(WaitForFile(spawn_file));
    ASSERT_EQ(spawned["children"].size(), 2u);
    EXPECT_TRUE(core.KillStrayMainExe());
    for (const Json::Value& child : spawned["children"]) {
      // Signal 0 sends nothing; kill then only reports whether the process exists.
      EXPECT_EQ(kill(child.asInt(), 0), 0) << "child copy was ended";
    }
    EXPECT_TRUE(root.alive());
  }
}

TEST_F(CoreProcessTest, WaitClientExitWaitsForTheClientsButEndsNone) {
  std::string core_exe = Install(KARVO_ARGV_RECORDER, "karvocore.exe");
  platform::dialog::RecordingBackend backend;
  ZNKarvoDlg dialog(backend);
  {
    // The client ends by itself after two seconds, and WaitClientExit must not return before that.
    // That nobody ended it is shown by the longer-lived process below.
    Detached brief(core_exe, {core_exe}, {{"KARVO_ARGV_SLEEP", "2"}});
    ASSERT_TRUE(WaitUntil([] { return tq_common::process_helper::process_is_exist(L"karvocore.exe"); }));
    dialog.WaitClientExit();
    EXPECT_FALSE(brief.alive());  // it returned because none runs any more
  }
  std::string defender = Install(KARVO_ARGV_RECORDER, "karvodefender.exe");
  // Sleeps for 60 seconds, far longer than the dialog waits, so that it is still running when
  // WaitClientExit gives up.
  Detached lasting(defender, {defender}, {{"KARVO_ARGV_SLEEP", "60"}});
  ASSERT_TRUE(WaitUntil([] { return tq_common::process_helper::process_is_exist(L"karvodefender.exe"); }));
  dialog.WaitClientExit();  // gives up after ten passes
  EXPECT_TRUE(lasting.alive());
}

TEST_F(CoreProcessTest, InstalledUpdateInTheCopyStartsTheLauncherAndCloses) {
  const fs::path record = dir_ / "launcher.json";
  Install(KARVO_ARGV_RECORDER, "karvolauncher.exe");
  // The variables pass through two starts: the probe inherits them from this process, and the
  // launcher it starts inherits them from the probe.
  setenv("KARVO_ARGV_FILE", record.c_str(), 1);
  setenv("KARVO_ARGV_SLEEP", "30", 1);
  // The "complete" mode does not call Init, so the argument "x" is not read as a payload. What
  // makes this the update copy is the program's name.
  Json::Value copy = Probe("__update__.exe", {"x"}, "complete");
  unsetenv("KARVO_ARGV_FILE");
  unsetenv("KARVO_ARGV_SLEEP");
  // "closed" is written only by the function the dialog calls to end the process, so it proves
  // that the dialog closed and the probe did not simply reach its end.
  EXPECT_TRUE(copy["closed"].asBool());
  EXPECT_EQ(copy["exit"].asInt(), 0);
  Json::Value started = ParseJson(WaitForFile(record));
  EXPECT_EQ(started["exe"].asString(), (dir_ / "karvolauncher.exe").string());
  EXPECT_EQ(started["argv"].size(), 1u);
  tq_common::process_helper::terminate_process(started["pid"].asUInt());
  std::string calls = JoinCalls(copy);
  // The progress timer is stopped, and there is no marquee: the copy does not go on to show the
  // view for a starting client, since it starts the launcher and leaves.
  EXPECT_NE(calls.find("KillTimer 1"), std::string::npos);
  EXPECT_EQ(calls.find("SetMarquee"), std::string::npos);
  EXPECT_EQ(calls.find("MessageBox"), std::string::npos) << calls << copy["log"].asString();
}

TEST_F(CoreProcessTest, InstalledUpdateInTheLauncherStartsTheClientAndStays) {
  const fs::path record = dir_ / "client.json";
  Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  setenv("KARVO_ARGV_FILE", record.c_str(), 1);
  setenv("KARVO_ARGV_SLEEP", "30", 1);
  Json::Value launcher = Probe("karvolauncher.exe", {}, "complete");
  unsetenv("KARVO_ARGV_FILE");
  unsetenv("KARVO_ARGV_SLEEP");
  // The same message under the launcher's own name: it starts the main client and keeps its
  // window, so the closing function is not called.
  EXPECT_FALSE(launcher["closed"].asBool());
  Json::Value started = ParseJson(WaitForFile(record));
  ASSERT_EQ(started["argv"].size(), 1u);
  EXPECT_EQ(started["argv"][0].asString().rfind("--data=", 0), 0u);
  std::string calls = JoinCalls(launcher);
  // These values belong to the "starting" view, an endless progress bar. EveryOutcomeOfRun uses
  // the same call to recognise it.
  EXPECT_NE(calls.find("SetMarquee 1053 1 30"), std::string::npos);
  EXPECT_EQ(calls.find("MessageBox"), std::string::npos);
  tq_common::process_helper::terminate_process(started["pid"].asUInt());
  // A client that is still found would count as started, and the failure tried next would not
  // happen.
  ASSERT_TRUE(WaitUntil([] { return !tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));

  // Without a main client to start: the start-failed box, then the close.
  fs::remove(dir_ / "karvogc.exe");
  Json::Value failed = Probe("karvolauncher.exe", {}, "complete");
  EXPECT_TRUE(failed["closed"].asBool());
  calls = JoinCalls(failed);
  EXPECT_NE(calls.find("程序启动失败,请联系客服!"), std::string::npos);
}

TEST_F(CoreProcessTest, RunWithoutADialogIsFalse) {
  Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  // Without a dialog there is nobody to show the update, so Run has to return false instead of
  // using the null pointer.
  CoreWrapper core(nullptr, utf8_to_wide(dir_.path().string()));
  core.launch_state = kLaunchUpdateCopy;  // no check: a decision for the dialog
  core.update_type = kUpdateNeeded;
  EXPECT_FALSE(core.Run());
}

// Two running processes named like the update copy keep every start out; one does not.
TEST_F(CoreProcessTest, TwoRunningUpdateCopiesMakeEveryStartQuit) {
  fs::create_directories(dir_ / "other");
  // The copies live in a folder of their own, because Probe installs a file of the same name in
  // the test's folder while they are running.
  const std::string copy = CopyProgram(KARVO_ARGV_RECORDER, dir_ / "other", "__update__.exe");
  Detached first(copy, {copy}, {{"KARVO_ARGV_SLEEP", "60"}});
  ASSERT_TRUE(WaitUntil([] { return tq_common::process_helper::process_is_exist(L"__update__.exe"); }));
  Json::Value one = Probe("karvolauncher.exe", {});
  EXPECT_TRUE(one["can_run"].asBool());
  EXPECT_EQ(one["log"].asString().find("quit 2"), std::string::npos);

  Detached second(copy, {copy}, {{"KARVO_ARGV_SLEEP", "60"}});
  // Waits until exactly two are listed; with only the first one visible the next probe would be
  // let in.
  ASSERT_TRUE(WaitUntil([] {
    std::vector<DWORD> ids;
    tq_common::process_helper::get_process_ids(L"__update__.exe", ids, 0);
    return ids.size() == 2;
  }));
  Json::Value normal = Probe("karvolauncher.exe", {});
  EXPECT_FALSE(normal["can_run"].asBool());
  EXPECT_NE(normal["log"].asString().find("quit 2"), std::string::npos);
  EXPECT_EQ(normal["log"].asString().find("quit 1"), std::string::npos);
  // The rule also holds for an update copy with a valid payload: it is recognised as one, yet
  // CanRun turns it away with the same "quit 2".
  Json::Value update_copy = Probe("__update__.exe",
                                  {tq_common::other_helper::wide_to_utf8(znkarvo::scramble_payload(
                                      znkarvo::rename_launch_json("u", "c", 0, 3)))});
  EXPECT_EQ(update_copy["launch_state"].asInt(), kLaunchUpdateCopy);
  EXPECT_FALSE(update_copy["can_run"].asBool());
  EXPECT_NE(update_copy["log"].asString().find("quit 2"), std::string::npos);
}

// Every outcome of Run, in a launcher process of its own against the local version server (the
// development configuration's LaunchMode 1) and served update lists.
TEST_F(CoreProcessTest, EveryOutcomeOfRun) {
  enum class Reply { kNothing, kUpdate, kNotJson, kNone };
  enum class View { kStarting, kDownload, kTemplate, kNone };
  struct Case {
    const char* what;
    bool update_copy;        // started with a payload naming the list
    Reply reply;
    bool list_has_launcher;  // the list replaces karvolauncher.exe: the hand-over
    bool client_installed;   // karvogc.exe is there to be started
    bool copy_blocked;       // a folder stands where the update copy is to be made
    bool run;
    int state, type;         // what the dialog is told; -1: nothing
    int records;             // "scene[1002]code[...]" records
    View view;
    bool error_box;
  };
  const Case cases[] = {
      {"nothing to update, client started", false, Reply::kNothing, false, true, false, true, 0,
       0, 0, View::kStarting, false},
      {"nothing to update, client start failed", false, Reply::kNothing, false, false, false,
       true, 3, 0, 2, View::kStarting, true},
      {"update by the copy, copy started", false, Reply::kUpdate, true, true, false, false, -1,
       -1, 0, View::kNone, false},
      {"update by the copy, copy not started", false, Reply::kUpdate, true, true, true, true, 3,
       3, 2, View::kStarting, true},
      {"update in the dialog", false, Reply::kUpdate, false, true, false, true, 0, 3, 0,
       View::kDownload, false},
      {"check failed, client started", false, Reply::kNotJson, false, true, false, true, 0, 7, 0,
       View::kTemplate, false},
      {"check failed, client start failed", false, Reply::kNotJson, false, false, false, true, 3,
       7, 1, View::kStarting, true},
      {"update copy", true, Reply::kNone, true, true, false, true, 2, 3, 0, View::kDownload,
       false},
  };
  UpdateServers servers;
  test_support::TempDir& www = servers.www;
  test_support::TestServer& files = servers.files;
  test_support::TestServer& versions = servers.versions;
  www.Write("files/karvolauncher.exe", "new launcher");

  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path app = dir_ / ("case" + std::to_string(++index));
    fs::create_directories(app);
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Files><Product>";
    auto file = [&](const std::string& name, const std::string& bytes, const std::string& path) {
      list += "<File><N>" + name + "</N><M>" + tq_common::other_helper::get_string_md5(bytes.c_str()) +
              "</M><L>" + std::to_string(bytes.size()) + "</L><URL>" + files.Url(path) +
              "</URL></File>";
    };
    // Sent slowly: an update of the dialog never ends before the probe stops it.
    file("data/a.bin", test_support::pattern_bytes(1000), "/__slow/1000?chunk=100&ms=1000");
    if (c.list_has_launcher) file("karvolauncher.exe", "new launcher", "/files/karvolauncher.exe");
    // With the product installed (data/a.bin is there) the package gives way to the single files.
    file("product.zip", "package", "/files/product.zip");
    list += "</Product></Files>\n";
    const std::string list_name = "list" + std::to_string(index) + ".xml";
    www.Write(list_name, list);
    const std::string list_url = files.Url("/" + list_name);

    std::ofstream(app / "client.ini") << "[General]\nLaunchMode=1\n";
    fs::create_directories(app / "data");
    std::ofstream(app / "data" / "a.bin") << "old data";
    if (c.reply == Reply::kNothing) {
      test_support::set_version_reply(versions, "{\"retCode\":0,\"retData\":{}}");
    } else if (c.reply == Reply::kUpdate) {
      Json::Value data;
      data["version"] = 1783;
      data["isUpdate"] = 1;
      data["metaXml"] = list_url;
      data["content"] = "说明";
      Json::Value root;
      root["retCode"] = 0;
      root["retData"] = data;
      test_support::set_version_reply(versions, root.toStyledString());
    } else if (c.reply == Reply::kNotJson) {
      test_support::set_version_reply(versions, "not json");
    }
    const fs::path client_record = app / "client.json";
    if (c.client_installed) CopyProgram(KARVO_ARGV_RECORDER, app, "karvogc.exe");
    if (c.copy_blocked) fs::create_directories(app / "__update__.exe" / "inside");

    const std::string program =
        CopyProgram(KARVO_CORE_PROBE, app, c.update_copy ? "__update__.exe" : "karvolauncher.exe");
    std::vector<std::string> argv = {program};
    if (c.update_copy) {
      argv = {tq_common::other_helper::wide_to_utf8(
          znkarvo::scramble_payload(znkarvo::rename_launch_json(list_url, "说明", 0, 3)))};
    }
    const fs::path out = app / "probe.json";
    const fs::path copy_out = app / "copy.json";
    Json::Value record;
    {
      Detached probe(program, argv,
                     {{"KARVO_PROBE_DIR", app.string()},
                      {"KARVO_PROBE_OUT", out.string()},
                      {"KARVO_PROBE_MODE", "run"},
                      {"KARVO_PROBE_COPY_OUT", c.update_copy ? "" : copy_out.string()},
                      {"KARVO_ARGV_FILE", client_record.string()},
                      {"KARVO_ARGV_SLEEP", "30"}});
      ASSERT_TRUE(probe.started());
      probe.WaitExit();
      record = ParseJson(WaitForFile(out));
    }
    const std::string log = record["log"].asString();
    const std::string calls = JoinCalls(record);

    EXPECT_TRUE(record["can_run"].asBool()) << log;
    EXPECT_EQ(record["run"].asBool(), c.run) << log;
    EXPECT_EQ(record["dialog_state"].asInt(), c.state) << log;
    EXPECT_EQ(record["dialog_type"].asInt(), c.type) << log;
    EXPECT_EQ(record["no_update_event"].asBool(), c.type == 0);

    // The failed start's records: each with the code of the failure itself.
    std::vector<std::string> records;
    for (size_t at = log.find("scene[1002]code["); at != std::string::npos;
         at = log.find("scene[1002]code[", at + 1)) {
      records.push_back(log.substr(at, log.find(']', at + 16) - at + 1));
    }
    ASSERT_EQ(static_cast<int>(records.size()), c.records) << log;
    if (c.records > 0) {
      const int expected = c.copy_blocked ? EISDIR : ENOENT;
      for (const std::string& line : records) {
        EXPECT_EQ(line, "scene[1002]code[" + std::to_string(expected) + "]");
      }
    }

    const bool starting = calls.find("SetMarquee 1053 1 30") != std::string::npos;
    const bool download = calls.find("SetTimer 1 50") != std::string::npos;
    EXPECT_EQ(starting, c.view == View::kStarting) << calls;
    EXPECT_EQ(download, c.view == View::kDownload) << calls;
    if (c.view == View::kTemplate) {
      EXPECT_EQ(calls.find("SetControlText 1057"), std::string::npos) << calls;
      EXPECT_EQ(calls.find("ShowControl"), std::string::npos) << calls;
    }
    if (c.view == View::kNone) {
      EXPECT_EQ(calls, "");
    }
    const bool start_failed_box = calls.find("程序启动失败,请联系客服!") != std::string::npos;
    EXPECT_EQ(start_failed_box, c.error_box) << calls;
    EXPECT_EQ(calls.find("升级失败"), std::string::npos) << calls;
    EXPECT_EQ(record["closed"].asBool(), c.error_box);

    // The main client is started when no update runs and it is there.
    const bool client_expected = c.client_installed && c.run && c.type != 3 && c.type != 1;
    if (client_expected) {
      Json::Value started = ParseJson(WaitForFile(client_record));
      ASSERT_EQ(started["argv"].size(), 1u);
      EXPECT_EQ(started["argv"][0].asString().rfind("--data=", 0), 0u);
    } else {
      EXPECT_FALSE(fs::exists(client_record));
    }
    if (fs::exists(client_record)) {
      tq_common::process_helper::terminate_process(
          ParseJson(WaitForFile(client_record))["pid"].asUInt());
      ASSERT_TRUE(WaitUntil([] { return !tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));
    }
    // The hand-over: the started copy runs the update with the payload it was given.
    if (c.list_has_launcher && !c.update_copy && !c.copy_blocked) {
      Json::Value copy = ParseJson(WaitForFile(copy_out));
      EXPECT_EQ(copy["launch_state"].asInt(), kLaunchUpdateCopy);
      EXPECT_EQ(copy["update_type"].asInt(), kUpdateNeeded);
      EXPECT_EQ(copy["xml_url"].asString(), list_url);
      EXPECT_EQ(copy["dialog_state"].asInt(), kLaunchUpdateCopy);
      EXPECT_EQ(copy["dialog_type"].asInt(), kUpdateNeeded);
      ASSERT_TRUE(WaitUntil([] { return !tq_common::process_helper::process_is_exist(L"__update__.exe"); }));
    }
  }
}

// The start configuration already removes a left-over copy; the update decision removes one that
// appeared since, when the check finds nothing to do, and only then.
TEST_F(CoreProcessTest, HandleUpdateDeletesTheUpdateCopyWhenNothingIsDue) {
  test_support::TestServerOptions version_options;
  version_options.modules = {"version_server"};
  version_options.port = test_support::test1_port();
  test_support::TestServer versions(version_options);
  std::ofstream(dir_ / "client.ini") << "[General]\nLaunchMode=1\n";
  // The core runs in this process here, so the shared server configuration has to be loaded by the
  // test; in the other cases the probe does it.
  ServerConfig::Instance()->LoadFromDir("0", utf8_to_wide(dir_.path().string()));
  const fs::path record = dir_ / "client.json";
  Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  setenv("KARVO_ARGV_FILE", record.c_str(), 1);
  setenv("KARVO_ARGV_SLEEP", "30", 1);
  struct Case {
    const char* reply;
    int result;
    bool deleted;
  };
  // The first reply says clearly that nothing is due, so the left-over copy goes. The second
  // cannot be read, so nothing is known about an update and the file has to stay.
  const Case cases[] = {{"{\"retCode\":0,\"retData\":{}}", kUpdateNone, true},
                        {"not json", kUpdateReplyNotJson, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    test_support::set_version_reply(versions, c.reply);
    CoreWrapper core(nullptr, utf8_to_wide(dir_.path().string()));
    ASSERT_TRUE(core.InitConfigInDir("{}", core.install_dir()));
    // Created after InitConfigInDir on purpose: that call removes such a file itself, and a file
    // made earlier would say nothing about HandleUpdate.
    std::ofstream(dir_ / "__update__.exe") << "left over";
    EXPECT_TRUE(core.HandleUpdate());
    EXPECT_EQ(core.update_type, c.result);
    EXPECT_EQ(fs::exists(dir_ / "__update__.exe"), !c.deleted);
    // HandleUpdate may have started the main client. It is ended and its record removed, so the
    // next round begins without a running client and does not read the old pid.
    if (fs::exists(record)) {
      tq_common::process_helper::terminate_process(ParseJson(WaitForFile(record))["pid"].asUInt());
      ASSERT_TRUE(WaitUntil([] { return !tq_common::process_helper::process_is_exist(L"karvogc.exe"); }));
      fs::remove(record);
    }
  }
  // The tests share one process, so variables left set would be inherited by the programs that
  // later tests start.
  unsetenv("KARVO_ARGV_FILE");
  unsetenv("KARVO_ARGV_SLEEP");
}

// Another user's processes under the product's names: a normal start neither refuses nor counts
// them, ends none of them and starts the main client.
TEST_F(CoreProcessTest, AnotherUsersProcessesUnderTheProductsNamesAreNotCounted) {
  namespace ph = tq_common::process_helper;
  test_support::TempDir others;
  ASSERT_EQ(chmod(others.path().c_str(), 0755), 0);
  const std::vector<std::string> names = {"karvogc.exe", "__update__.exe", "__update__.exe",
                                          "karvodefender.exe", "karvocore.exe"};
  std::vector<std::unique_ptr<Detached>> running;
  for (const std::string& name : names) {
    const fs::path program = others / name;
    if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
    running.push_back(std::make_unique<Detached>(
        "/usr/bin/setpriv", test_support::as_user(test_support::kNobodyUid,
                                                  test_support::kNobodyGid, program.string(),
                                                  {"120"})));
    ASSERT_TRUE(running.back()->started());
  }
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<platform::ProcessEntry> entries;
    platform::take_process_snapshot(&entries);
    size_t seen = 0;
    for (const platform::ProcessEntry& entry : entries) {
      if (entry.user == test_support::kNobodyUid &&
          std::find(names.begin(), names.end(), entry.exe_name) != names.end()) {
        ++seen;
      }
    }
    return seen == names.size();
  }));

  for (const wchar_t* name : {L"karvogc.exe", L"__update__.exe", L"karvodefender.exe",
                              L"karvocore.exe"}) {
    EXPECT_FALSE(ph::process_is_exist(name)) << tq_common::other_helper::wide_to_utf8(name);
  }
  CoreWrapper core(nullptr, utf8_to_wide(dir_.path().string()));
  EXPECT_FALSE(core.IsUpdateCopyRunning());
  EXPECT_TRUE(core.KillStrayMainExe());

  test_support::TestServerOptions version_options;
  version_options.modules = {"version_server"};
  version_options.port = test_support::test1_port();
  test_support::TestServer versions(version_options);
  test_support::set_version_reply(versions, "{\"retCode\":0,\"retData\":{}}");
  std::ofstream(dir_ / "client.ini") << "[General]\nLaunchMode=1\n";
  const fs::path record = dir_ / "client.json";
  Install(KARVO_ARGV_RECORDER, "karvogc.exe");
  Json::Value start = Probe("karvolauncher.exe", {}, "run",
                            {{"KARVO_ARGV_FILE", record.string()}, {"KARVO_ARGV_SLEEP", "30"}});
  const std::string log = start["log"].asString();
  EXPECT_TRUE(start["init"].asBool()) << log;
  EXPECT_TRUE(start["can_run"].asBool()) << log;
  EXPECT_TRUE(start["run"].asBool()) << log;
  Json::Value client = ParseJson(WaitForFile(record));
  ASSERT_EQ(client["argv"].size(), 1u);
  EXPECT_EQ(client["argv"][0].asString().rfind("--data=", 0), 0u);
  ph::terminate_process(client["pid"].asUInt());
  for (const auto& process : running) EXPECT_TRUE(process->alive());
}

// Two starts of one user exclude each other whatever XDG_RUNTIME_DIR says and whatever another
// user made beforehand: the second quits while the first downloads, and the file is fetched once.
TEST_F(CoreProcessTest, StartsOfOneUserExcludeEachOtherWhateverTheirEnvironment) {
  test_support::TestUser user;
  const fs::path run_a = user.home() / "run-a";
  const fs::path run_b = user.home() / "run-b";
  struct Case {
    const char* what;
    std::optional<fs::path> first_runtime, second_runtime;  // XDG_RUNTIME_DIR, unset when empty
    bool old_fallback_taken;  // /tmp/karvo-UID made first by another user
    bool runtime_folder_appears;  // the system makes /run/user/UID between the starts
  };
  const Case cases[] = {
      {"set, then unset", run_a, std::nullopt, false, false},
      {"two values", run_a, run_b, false, false},
      {"unset, /tmp/karvo-UID taken by another user", std::nullopt, std::nullopt, true, false},
      {"set and unset, /tmp/karvo-UID taken", run_a, std::nullopt, true, false},
      {"unset, the runtime folder appears between", std::nullopt, std::nullopt, false, true},
  };
  UpdateServers servers;
  test_support::TempDir& www = servers.www;
  test_support::TestServer& files = servers.files;
  test_support::TestServer& versions = servers.versions;
  const std::string slow_path = "/__slow/1000";
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Files><Product><File><N>data/a.bin</N><M>" +
      tq_common::other_helper::get_string_md5(test_support::pattern_bytes(1000).c_str()) +
      "</M><L>1000</L><URL>" + files.Url(slow_path + "?chunk=100&amp;ms=1000") +
      "</URL></File><File><N>product.zip</N><M>" +
      tq_common::other_helper::get_string_md5("package") + "</M><L>7</L><URL>" +
      files.Url("/product.zip") + "</URL></File></Product></Files>\n";
  www.Write("list.xml", list);
  Json::Value reply;
  reply["retCode"] = 0;
  reply["retData"]["version"] = 1783;
  reply["retData"]["isUpdate"] = 1;
  reply["retData"]["metaXml"] = files.Url("/list.xml");
  reply["retData"]["content"] = "x";
  test_support::set_version_reply(versions, reply.toStyledString());
  auto downloads = [&] {
    int count = 0;
    for (const Json::Value& request : files.Requests()) {
      if (request["method"].asString() == "GET" && request["path"].asString() == slow_path) ++count;
    }
    return count;
  };
  const fs::path old_fallback = "/tmp/karvo-" + std::to_string(user.uid());
  const fs::path runtime_folder = platform::user_runtime_folder(user.uid());

  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path app = user.home() / ("app" + std::to_string(++index));
    fs::create_directories(app / "data");
    std::ofstream(app / "client.ini") << "[General]\nLaunchMode=1\n";
    std::ofstream(app / "data" / "a.bin") << "old data";
    const std::string program = CopyProgram(KARVO_CORE_PROBE, app, "karvolauncher.exe");
    fs::create_directories(run_a);
    fs::create_directories(run_b);
    user.Own(user.home());
    ASSERT_EQ(chmod(run_a.c_str(), 0700), 0);
    ASSERT_EQ(chmod(run_b.c_str(), 0700), 0);
    if (c.old_fallback_taken) {
      ASSERT_TRUE(fs::create_directory(old_fallback));
      ASSERT_EQ(chown(old_fallback.c_str(), test_support::kNobodyUid, test_support::kNobodyGid), 0);
      ASSERT_EQ(chmod(old_fallback.c_str(), 0700), 0);
    }
    files.ClearRequests();
    auto env = [&](const std::optional<fs::path>& runtime, const char* out) {
      std::vector<std::pair<std::string, std::string>> vars = {
          {"HOME", user.home().string()},
          {"KARVO_PROBE_DIR", app.string()},
          {"KARVO_PROBE_OUT", (app / out).string()},
          {"KARVO_PROBE_MODE", "run"}};
      if (runtime) vars.emplace_back("XDG_RUNTIME_DIR", runtime->string());
      return vars;
    };
    auto first_env = env(c.first_runtime, "first.json");
    first_env.emplace_back("KARVO_PROBE_HOLD", "1");
    Detached first("/usr/bin/setpriv", test_support::as_user(user.uid(), user.gid(), program),
                   first_env, true);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(WaitUntil([&] { return downloads() == 1 || !first.alive(); }));
    ASSERT_TRUE(first.alive());
    if (c.runtime_folder_appears) {
      ASSERT_TRUE(fs::create_directory(runtime_folder));
      ASSERT_EQ(chown(runtime_folder.c_str(), user.uid(), user.gid()), 0);
      ASSERT_EQ(chmod(runtime_folder.c_str(), 0700), 0);
    }

    Detached second("/usr/bin/setpriv", test_support::as_user(user.uid(), user.gid(), program),
                    env(c.second_runtime, "second.json"));
    ASSERT_TRUE(second.WaitExit());
    Json::Value second_record = ParseJson(WaitForFile(app / "second.json"));
    EXPECT_TRUE(second_record["init"].asBool());
    EXPECT_FALSE(second_record["can_run"].asBool()) << second_record["log"].asString();
    EXPECT_NE(second_record["log"].asString().find("quit 1"), std::string::npos);
    EXPECT_FALSE(second_record.isMember("run"));

    first.ReleaseStdin();
    ASSERT_TRUE(first.WaitExit());
    Json::Value first_record = ParseJson(WaitForFile(app / "first.json"));
    EXPECT_TRUE(first_record["can_run"].asBool()) << first_record["log"].asString();
    EXPECT_TRUE(first_record["run"].asBool());
    EXPECT_EQ(first_record["dialog_type"].asInt(), kUpdateNeeded);  // the download view
    EXPECT_EQ(downloads(), 1);

    std::error_code ignored;
    fs::remove_all(old_fallback, ignored);
    fs::remove_all(runtime_folder, ignored);
  }
}

// A user with neither a home nor a runtime folder has no place for the single-instance mutex
// that another user could not take: such a start never runs without exclusion, it quits.
TEST_F(CoreProcessTest, AStartWithoutASafePlaceForTheMutexQuits) {
  const fs::path app = dir_ / "nobody";
  fs::create_directories(app);
  ASSERT_EQ(chown(app.c_str(), test_support::kNobodyUid, test_support::kNobodyGid), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string program = CopyProgram(KARVO_CORE_PROBE, app, "karvolauncher.exe");
  Detached start("/usr/bin/setpriv",
                 test_support::as_user(test_support::kNobodyUid, test_support::kNobodyGid,
                                       program),
                 {{"HOME", "/nonexistent"},
                  {"KARVO_PROBE_DIR", app.string()},
                  {"KARVO_PROBE_OUT", (app / "probe.json").string()}});
  ASSERT_TRUE(start.WaitExit());
  Json::Value record = ParseJson(WaitForFile(app / "probe.json"));
  const std::string log = record["log"].asString();
  EXPECT_TRUE(record["init"].asBool()) << log;
  EXPECT_FALSE(record["can_run"].asBool()) << log;
  EXPECT_NE(log.find("mutex unavailable"), std::string::npos) << log;
  EXPECT_NE(log.find("quit 1"), std::string::npos) << log;
}

}  // namespace
