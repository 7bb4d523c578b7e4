/*
 * Runs the update worker against a real local file server and checks what ends up in the download
 * folder app/update, in the installation folder, in the ini file, in the log and in the recorded
 * events. Many tests put files on the server with Serve or ServeZip, change the entries where a
 * fault is wanted, and hand them to Run, which does the work on the test's own thread, so results
 * can be read as soon as it returns. The StartUpdate tests let the engine fetch the list itself
 * and join its thread before looking. SetUp configures the engine first, as the entries and paths
 * rest on app/.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_failure.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "launcher_core/update_test_kit.h"
#include "programs/test_process.h"

using namespace update_test_kit;

namespace {

// An installation folder app/ configured by InitConfigInDir, and a server of the folder www/.
class UpdateWorkerTest : public ServedUpdateTest<> {
 protected:
  // The mode checks expect 0644 and 0755, which are 0666 and 0777 less 022; with the caller's own
  // umask they would depend on the shell that runs the tests.
  void SetUp() override {
    saved_umask_ = ::umask(022);
    Configure("{}");
  }
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override { ::umask(saved_umask_); }

  // The fixture leaves app/ unmade, hence the folder first. A failed ASSERT here returns from this
  // helper alone: from SetUp, GoogleTest then skips the test body, but a test that calls it
  // directly runs on.
  void Configure(const std::string& json) {
    fs::create_directories(app_);
    ASSERT_TRUE(core_.InitConfigInDir(json.c_str(), app_.wstring()));
  }
  // Configures the same engine a second time, after SetUp did so with "{}". The path goes into the
  // JSON unescaped, so it must hold no quote or backslash.
  void ConfigureWithModules() {
    Configure("{\"third_party_path\": \"" + modules_.string() + "\"}");
  }

  // The archive is built inside the served folder before the entry is made, so the entry's size
  // and MD5 are those of the finished zip.
  UpdateEntry ServeZip(const std::string& name, const Json::Value& entries, int type = 0) {
    make_zip(entries, www_ / name);
    return served_entry(www_ / name, name, server_.Url("/" + name), app_, type);
  }

  // A missing file reads as an empty string, so comparing with text that is not empty also proves
  // that the file is there.
  std::string Installed(const std::string& name) const { return read_bytes(app_ / name); }
  // A key that is not in the file gives "<absent>", which keeps it apart from a key with an empty
  // value.
  std::wstring Ini(const wchar_t* section, const wchar_t* key) const {
    return ini_value(core_.config_ini_path, section, key);
  }
  // These are the keys a completed update writes, so finding one of them after a failed run means
  // the worker wrote its flags too early.
  void ExpectNoIniValues() const {
    EXPECT_EQ(L"<absent>", Ini(L"Install", L"flag"));
    EXPECT_EQ(L"<absent>", Ini(L"AutoUpdate", L"GrayState"));
    EXPECT_EQ(L"<absent>", Ini(L"AutoUpdate", L"GrayUpdate"));
  }
  // A failure must be the last event as well as the sole one: nothing may be sent after it, and no
  // finish may stand beside it.
  void ExpectFailedOnce() const {
    EXPECT_EQ(1, core_.Count(kEventFailed));
    EXPECT_EQ(0, core_.Count(kEventFinished));
    EXPECT_EQ(kEventFailed, core_.Codes().back());
  }
  // The records of the worker (source file and method text) at level that hold piece.
  int Records(const std::string& level, const std::string& piece) const {
    // Levels stand in the log padded to five characters, so callers pass " INFO" with its leading
    // space and "ERROR" without one.
    int count = 0;
    for (const std::string& line : log_.Lines()) {
      count += line.find("[" + level + "]") != std::string::npos &&
               line.find("[launcher_core][LauncherCoreWrapper::UpdateThread]") != std::string::npos &&
               line.find(piece) != std::string::npos;
    }
    return count;
  }

  // Lies beside app/, not below it, so a package unpacked into one folder cannot show up in the
  // other.
  fs::path modules_ = dir_ / "modules";
  mode_t saved_umask_ = 0;
};

// A file left in the download folder by an earlier run is used again when it agrees with its list
// entry, and its size still counts as done.
TEST_F(UpdateWorkerTest, FilesAlreadyDownloadedAreInstalledWithoutARequest) {
  std::list<UpdateEntry> list = {Serve("a.bin", "alpha"), Serve("sub/b.bin", "beta")};
  write_bytes(app_ / "update" / "a.bin", "alpha");
  write_bytes(app_ / "update" / "sub" / "b.bin", "beta");
  // Requests() then holds nothing but what the run itself asks for.
  server_.ClearRequests();

  Run(list);

  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ("alpha", Installed("a.bin"));
  EXPECT_EQ("beta", Installed("sub/b.bin"));
  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
  EXPECT_EQ(5 + 4, core_.done_bytes.load());  // received by the earlier run
}

TEST_F(UpdateWorkerTest, DownloadsCountListedSizesAndStayInTheDownloadFolder) {
  // 3000 bytes are served but 7 are listed below, so the two ways of counting differ: the expected
  // sum is 7 + 1 = 8, where received bytes would give 3001.
  UpdateEntry a = Serve("a.bin", std::string(3000, 'a'));
  UpdateEntry b = Serve("bin\\b.bin", "b");  // a list name with "\" is a path below the folder
  // Left over from a broken run. Its text must not get into the new download, which has to be
  // exactly 3000 times "a", and the partial file must be gone afterwards.
  write_bytes(app_ / "update" / "a.bin.part", "stale");
  a.size = 7;  // the listed size counts, not the bytes received
  Run({a, b});

  EXPECT_EQ(std::string(3000, 'a'), read_bytes(app_ / "update" / "a.bin"));
  EXPECT_FALSE(fs::exists(app_ / "update" / "a.bin.part"));
  EXPECT_EQ("b", read_bytes(app_ / "update" / "bin" / "b.bin"));
  EXPECT_EQ("b", Installed("bin/b.bin"));
  EXPECT_EQ(7 + 1, core_.done_bytes.load());
  EXPECT_EQ(1, Records(" INFO", "download file: " + (app_ / "update" / "a.bin").string()));
  EXPECT_EQ(2, Records(" INFO", "download file success"));
}

// A listed "x.part" is never the partial file of a listed "x", in either order, also when an
// earlier run left the first one downloaded.
TEST_F(UpdateWorkerTest, ListedPartNameKeepsItsDownload) {
  // Four rounds: two orders of the list, each with an empty download folder and with the first
  // entry already in it.
  for (bool earlier : {false, true}) {
    for (bool part_first : {true, false}) {
      SCOPED_TRACE(std::string(earlier ? "downloaded before, " : "") +
                   (part_first ? "x.part first" : "x first"));
      // Without this the files of the round before would satisfy the checks even if the worker did
      // nothing.
      fs::remove_all(app_ / "update");
      fs::remove_all(app_ / "data");
      UpdateEntry part = Serve("data/x.part", "listed part");
      UpdateEntry plain = Serve("data/x", "listed plain");
      if (earlier) {
        write_bytes(app_ / "update" / "data" / (part_first ? "x.part" : "x"),
                    part_first ? "listed part" : "listed plain");
      }
      // A new engine for each round, because the recorded events pile up in an engine and the
      // check wants a single finish.
      RecordingCore core;
      ASSERT_TRUE(core.InitConfigInDir("{}", app_.wstring()));
      core.update_list = part_first ? std::list<UpdateEntry>{part, plain}
                                    : std::list<UpdateEntry>{plain, part};
      core.UpdateThread();

      EXPECT_EQ(std::vector<int>{kEventFinished}, core.Codes());
      EXPECT_EQ("listed part", Installed("data/x.part"));
      EXPECT_EQ("listed plain", Installed("data/x"));
      EXPECT_EQ("listed part", read_bytes(app_ / "update" / "data" / "x.part"));
      EXPECT_EQ("listed plain", read_bytes(app_ / "update" / "data" / "x"));
    }
  }
}

// One package name and type, with the folder it must be unpacked into: modules/ if into_modules is
// true, otherwise app/.
struct PackageCase {
  const char* name;
  int type;
  bool into_modules;
};

// Adds the parameter through WithParamInterface, since UpdateWorkerTest already derives from
// ::testing::Test and TestWithParam would bring in a second copy of that base.
class PackageTest : public UpdateWorkerTest, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageTest, IsUnpackedIntoItsFolderAndNotCopied) {
  // Both folders are configured in each case, so a package sent to the wrong one is found by the
  // check on the other.
  ConfigureWithModules();
  const PackageCase& c = GetParam();
  Json::Value entries(Json::arrayValue);
  entries.append(zip_entry("inside/x.txt", "unpacked"));
  Run({ServeZip(c.name, entries, c.type)});

  const fs::path dest = c.into_modules ? modules_ : app_;
  const fs::path other = c.into_modules ? app_ : modules_;
  EXPECT_EQ("unpacked", read_bytes(dest / "inside" / "x.txt"));
  EXPECT_FALSE(fs::exists(other / "inside"));
  EXPECT_FALSE(fs::exists(app_ / c.name));
  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
}

// third_party.zip stands here twice: type 1 sends it to the module folder, type 0 to app/, so the
// name alone does not decide. data.zip.bak shows that ".zip" counts inside a name, not just at its
// end.
INSTANTIATE_TEST_SUITE_P(Names, PackageTest,
                         ::testing::Values(PackageCase{"product.zip", 0, false},
                                           PackageCase{"third_party.zip", 1, true},
                                           PackageCase{"third_party.zip", 0, false},
                                           PackageCase{"data.zip.bak", 0, false}),
                         [](const ::testing::TestParamInfo<PackageCase>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores. The
                           // type is appended because a name occurs twice: third_party.zip becomes
                           // third_party_zip_type1 and third_party_zip_type0.
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_type" + std::to_string(info.param.type);
                         });

// The search for ".zip" respects case. The served file is a genuine archive, so it is the name
// that makes the worker copy it whole.
TEST_F(UpdateWorkerTest, NameWithZipOnlyInCapitalsIsCopied) {
  Json::Value entries(Json::arrayValue);
  entries.append(zip_entry("inside.txt", "unpacked"));
  UpdateEntry entry = ServeZip("DATA.ZIP", entries);
  Run({entry});

  EXPECT_EQ(read_bytes(www_ / "DATA.ZIP"), Installed("DATA.ZIP"));
  EXPECT_FALSE(fs::exists(app_ / "inside.txt"));
  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
}

TEST_F(UpdateWorkerTest, ThirdOfFiveDownloadsFailingInstallsNothing) {
  std::list<UpdateEntry> list;
  for (int i = 1; i <= 5; ++i) list.push_back(Serve("f" + std::to_string(i), "content"));
  // Index 2 is the third entry. Its size and digest stay right, so the request is what fails.
  std::next(list.begin(), 2)->url = server_.Url("/missing");
  Run(list);

  EXPECT_TRUE(fs::exists(app_ / "update" / "f1"));
  EXPECT_TRUE(fs::exists(app_ / "update" / "f2"));
  // f3 failed, and f4 and f5 were not tried. f1 and f2 did arrive, yet none is installed: copying
  // begins after the last download has succeeded.
  for (int i = 3; i <= 5; ++i) EXPECT_FALSE(fs::exists(app_ / "update" / ("f" + std::to_string(i))));
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(fs::exists(app_ / ("f" + std::to_string(i))));
  ExpectFailedOnce();
  // The report and the log record must carry the same code, here 22.
  EXPECT_EQ("scene[1001]code[22]desc[]", core_.last_report);
  EXPECT_EQ(1, Records(" INFO", "download file failed: 22, " + server_.Url("/missing")));
  ExpectNoIniValues();
}

TEST_F(UpdateWorkerTest, CopyOfSecondOfThreeFailingKeepsTheFirst) {
  std::list<UpdateEntry> list = {Serve("f1", "one"), Serve("f2", "two"), Serve("f3", "three")};
  write_bytes(app_ / "f2" / "keeps-the-folder", "");  // a folder cannot be replaced by a file
  Run(list);

  // Installing is not undone on failure: f1 stays in its new state, and the run stops before f3.
  EXPECT_EQ("one", Installed("f1"));
  EXPECT_TRUE(fs::is_directory(app_ / "f2"));
  EXPECT_FALSE(fs::exists(app_ / "f3"));
  ExpectFailedOnce();
  EXPECT_EQ("scene[1001]code[" + std::to_string(EISDIR) + "]desc[]", core_.last_report);
  EXPECT_EQ(1, Records(" INFO", "CopyFile file failed: " + std::to_string(EISDIR)));
  ExpectNoIniValues();
}

// What is configured and the text expected afterwards; gray_text is the value of both GrayState
// and GrayUpdate.
struct IniCase {
  bool modules;
  int gray;
  const wchar_t* gray_text;
};

class IniTest : public UpdateWorkerTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniTest, InstalledUpdateWritesFlagsAtTheEnd) {
  const IniCase& c = GetParam();
  if (c.modules) ConfigureWithModules();
  // Set by hand, since Run starts the worker without a version query before it.
  core_.is_gray_update = c.gray;
  Run({Serve("a.bin", "alpha")});

  EXPECT_EQ(c.modules ? L"1" : L"<absent>", Ini(L"Install", L"flag"));
  EXPECT_EQ(c.gray_text, Ini(L"AutoUpdate", L"GrayState"));
  EXPECT_EQ(c.gray_text, Ini(L"AutoUpdate", L"GrayUpdate"));
}

// The install flag is written when a module folder is configured and is otherwise left out. The
// gray keys are written either way, as "1" for a gray value of 1; 0 and 2 both give "0".
INSTANTIATE_TEST_SUITE_P(Flags, IniTest,
                         ::testing::Values(IniCase{false, 0, L"0"}, IniCase{false, 1, L"1"},
                                           IniCase{true, 1, L"1"}, IniCase{true, 2, L"0"}),
                         [](const ::testing::TestParamInfo<IniCase>& info) {
                           return std::string(info.param.modules ? "modules" : "no_modules") +
                                  "_gray" + std::to_string(info.param.gray);
                         });

// Faults mended: a package that cannot be opened, a digest that differs and an exception each end
// the update with one 1001, a record and the report, and leave the ini values alone.
TEST_F(UpdateWorkerTest, PackageThatCannotBeOpenedFailsTheUpdate) {
  // The text matches its own listed digest, so the download passes and the failure comes from
  // opening the package. Its place in the middle shows that entries before it are installed and
  // those after it are not.
  std::list<UpdateEntry> list = {Serve("a.bin", "alpha"), Serve("broken.zip", "no zip at all"),
                                 Serve("c.bin", "gamma")};
  Run(list);

  EXPECT_EQ("alpha", Installed("a.bin"));
  EXPECT_FALSE(fs::exists(app_ / "c.bin"));
  ExpectFailedOnce();
  EXPECT_EQ("scene[1001]code[" + std::to_string(launcher_core::kFailureUnzip) + "]desc[]",
            core_.last_report);
  EXPECT_EQ(1, Records(" INFO", "UnzipFile failed: " + (app_ / "update" / "broken.zip").string()));
  ExpectNoIniValues();
}

// SetUp configured "{}", so there is no folder for a package of type 1.
TEST_F(UpdateWorkerTest, ModulePackageWithoutModuleFolderFailsAndWritesNothing) {
  Json::Value entries(Json::arrayValue);
  entries.append(zip_entry("module.dll", "module"));
  Run({ServeZip("third_party.zip", entries, 1)});

  ExpectFailedOnce();
  EXPECT_FALSE(fs::exists(app_ / "module.dll"));
  // With an empty folder name the target would become "/module.dll", in the root of the file
  // system.
  EXPECT_FALSE(fs::exists("/module.dll"));
}

TEST_F(UpdateWorkerTest, EntryFailingInsidePackageIsOnlySkipped) {
  Json::Value entries(Json::arrayValue);
  entries.append(zip_entry("blocked.txt", "cannot land"));
  entries.append(zip_entry("ok.txt", "landed"));
  UpdateEntry package = ServeZip("product.zip", entries);
  // A folder under the entry's name stops the file from landing there. The good entry comes later
  // in the archive, so finding it shows that unpacking went on.
  write_bytes(app_ / "blocked.txt" / "keeps-the-folder", "");
  Run({package});

  EXPECT_EQ("landed", Installed("ok.txt"));
  EXPECT_TRUE(fs::is_directory(app_ / "blocked.txt"));
  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
}

TEST_F(UpdateWorkerTest, DownloadWithAnotherDigestFailsTheUpdate) {
  UpdateEntry good = Serve("good.bin", "good");
  UpdateEntry bad = Serve("bad.bin", "tampered");
  // Kept before the entry's digest is replaced below, because the log record names both the listed
  // and the received one.
  const std::wstring received = bad.md5;
  write_bytes(dir_ / "expected", "original");
  bad.md5 = md5_of(dir_ / "expected");
  Run({good, bad, Serve("later.bin", "later")});

  // good.bin passed its check but is not installed, and later.bin is not even downloaded: the
  // first wrong digest ends the run.
  EXPECT_FALSE(fs::exists(app_ / "good.bin"));
  EXPECT_FALSE(fs::exists(app_ / "bad.bin"));
  EXPECT_FALSE(fs::exists(app_ / "update" / "later.bin"));
  ExpectFailedOnce();
  EXPECT_EQ("scene[1001]code[" + std::to_string(launcher_core::kFailureDigestMismatch) + "]desc[]",
            core_.last_report);
  const std::string record = "download file md5 mismatch: " + (app_ / "update" / "bad.bin").string() +
                             ", listed " + tq_common::other_helper::wstring_to_ansi(bad.md5) +
                             ", received " + tq_common::other_helper::wstring_to_ansi(received);
  EXPECT_EQ(1, Records(" INFO", record)) << log_.Text();
  ExpectNoIniValues();
}

TEST_F(UpdateWorkerTest, ExceptionEndsTheRunWithFailureAndAnErrorRecord) {
  // A plain file where the folder update/blocker has to be made, so preparing the download throws.
  write_bytes(app_ / "update" / "blocker", "a file where a folder must be made");
  Run({Serve("blocker/x.bin", "x")});

  ExpectFailedOnce();
  EXPECT_EQ("scene[1001]code[" + std::to_string(launcher_core::kFailureWorkerError) + "]desc[]",
            core_.last_report);
  // An exception is recorded at ERROR, unlike the expected failures in the tests above, which are
  // recorded at INFO.
  EXPECT_EQ(1, Records("ERROR", "UpdateThread error[")) << log_.Text();
  ExpectNoIniValues();
}

// Fault mended: each plain file replaces its target whole, through a fresh file; the old file is
// never written, so a running program there and a reader of the old file are untouched.
TEST_F(UpdateWorkerTest, InstalledFileReplacesItsTargetWhole) {
  const std::string elf = read_bytes(KARVO_SPAWN_COPIES);
  write_bytes(app_ / "data.txt", "old data");
  // A second name for the old file's data. If the worker wrote into data.txt in place, this link
  // would show "new data" too.
  fs::create_hard_link(app_ / "data.txt", dir_ / "old-data-link");
  test_programs::CopyProgram(KARVO_ARGV_RECORDER, app_, "tool.exe");
  // Linux refuses to open a program for writing while it runs, so writing into tool.exe in place
  // would fail here; putting a new file under the name works.
  test_programs::Child running((app_ / "tool.exe").string(), {"tool.exe"}, {"KARVO_ARGV_SLEEP=30"});
  ASSERT_TRUE(running.running());

  Run({Serve("data.txt", "new data"), Serve("tool.exe", elf), Serve("run.sh", "#!/bin/sh\n")});

  EXPECT_EQ(std::vector<int>{kEventFinished}, core_.Codes());
  EXPECT_EQ("new data", Installed("data.txt"));
  EXPECT_EQ("old data", read_bytes(dir_ / "old-data-link"));
  EXPECT_EQ(elf, Installed("tool.exe"));
  // Signal 0 delivers nothing and just asks whether the process exists.
  EXPECT_EQ(0, ::kill(running.pid(), 0));
  // Under the umask 022 plain data gets 0644, while the program and the script come out
  // executable.
  EXPECT_EQ(fs::perms(0644), fs::status(app_ / "data.txt").permissions());
  EXPECT_EQ(fs::perms(0755), fs::status(app_ / "tool.exe").permissions());
  EXPECT_EQ(fs::perms(0755), fs::status(app_ / "run.sh").permissions());
  // A name with a leading dot would be something the installation left behind. The iterator looks
  // at app/ itself and does not go into its subfolders.
  for (const auto& entry : fs::directory_iterator(app_)) {
    EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
  }
}

TEST_F(UpdateWorkerTest, ProgressGoesToTheEngineGivenAsUserData) {
  // Without an engine the call must do nothing; the single event counted below comes from the
  // second call.
  LauncherCoreWrapper::OnDownloadProgress(nullptr, 10, 5, 1);
  LauncherCoreWrapper::OnDownloadProgress(&core_, 10, 5, 1);
  ASSERT_EQ(1u, core_.Events().size());
  const Event event = core_.Events()[0];
  EXPECT_EQ(kEventProgress, event.code);
  EXPECT_EQ(10, event.total);
  EXPECT_EQ(5, event.now);
  EXPECT_EQ(1, event.speed);
}

// StartUpdate reads the list again from xml_url.
class StartUpdateTest : public UpdateWorkerTest {
 protected:
  // core_.update_list stays as it is, so what gets installed must come from the list the engine
  // fetches.
  void ServeList(const std::list<UpdateEntry>& entries) {
    write_bytes(www_ / "list.xml", list_xml(entries));
    core_.xml_url = server_.Url("/list.xml");
  }
};

TEST_F(StartUpdateTest, EventsComeInOrderOnTheirThreads) {
  // 307200 bytes. One more byte in b.bin and c.bin gives the files two different totals to tell
  // apart in the progress events.
  const std::string big(300 * 1024, 'x');
  std::list<UpdateEntry> list = {Serve("a.bin", big), Serve("b.bin", big + "b"),
                                 Serve("c.bin", big + "c")};
  ServeList(list);

  ASSERT_TRUE(core_.StartUpdate());
  // Events may still arrive until the thread has ended, so the join must come before they are
  // read.
  core_.WaitForWorker();

  const std::vector<Event> events = core_.Events();
  ASSERT_GE(events.size(), 3u);
  // The opening event is all zeros and comes from the thread that called StartUpdate; those after
  // it come from the worker.
  const Event& first = events.front();
  EXPECT_EQ(kEventProgress, first.code);
  EXPECT_EQ(0, first.total + first.now + first.speed);
  EXPECT_EQ(current_thread(), first.thread);

  const long worker = events[1].thread;
  EXPECT_NE(current_thread(), worker);
  std::set<int64_t> totals;
  // Leaves out the opening event and the closing one, so what remains must be progress of the
  // downloads.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(kEventProgress, events[i].code) << i;
    EXPECT_EQ(worker, events[i].thread) << i;
    EXPECT_LE(events[i].now, events[i].total) << i;
    totals.insert(events[i].total);
  }
  // Totals are per file, 307200 and 307201. A total for the whole update would be 921602, the
  // number done_bytes reaches below.
  EXPECT_EQ((std::set<int64_t>{static_cast<int64_t>(big.size()), static_cast<int64_t>(big.size() + 1)}),
            totals);
  EXPECT_EQ(kEventFinished, events.back().code);
  EXPECT_EQ(worker, events.back().thread);
  EXPECT_EQ(1, core_.Count(kEventFinished));
  EXPECT_EQ(0, core_.Count(kEventFailed));
  EXPECT_EQ(static_cast<int64_t>(3 * big.size() + 2), core_.done_bytes.load());
  EXPECT_EQ(big, Installed("a.bin"));
}

TEST_F(StartUpdateTest, NothingToDoStartsNoWorkerAndSendsNoEvent) {
  std::list<UpdateEntry> list = {Serve("a.bin", "alpha")};
  // The installed file already has the listed digest, so nothing remains to be fetched.
  write_bytes(app_ / "a.bin", "alpha");
  ServeList(list);

  EXPECT_FALSE(core_.StartUpdate());
  EXPECT_TRUE(core_.Events().empty());
  EXPECT_FALSE(core_.update_thread);
}

}  // namespace
