// Stopping a running update after the modal loop ended (StopUpdateWorker): the worker ends before
// its next entry, a running transfer is aborted, and the run ends without an event, a failure
// report or an ini value. A slow served file after the point of the stop would keep the join
// waiting for minutes if the stop were lost.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <boost/make_shared.hpp>
#include <boost/thread.hpp>
#include <gtest/gtest.h>

#include "launcher_core/update_test_kit.h"
#include "platform/dialog/recording_backend.h"
#include "programs/test_process.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/znkarvo_core.h"
#include "znkarvo/znkarvo_dlg.h"

using namespace update_test_kit;
using test_support::TestServer;
using test_support::TestServerOptions;

namespace {

// The launcher's core with a hook on every event the worker sends (after the core's own relay).
class HookedCore : public CoreWrapper {
 public:
  using CoreWrapper::CoreWrapper;
  void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed) override {
    CoreWrapper::OnUpdateEvent(code, total, now, speed);
    if (hook) hook(code, total, now);
  }
  std::function<void(int code, int64_t total, int64_t now)> hook;
};

TestServerOptions served(const fs::path& root) {
  fs::create_directories(root);
  TestServerOptions options;
  options.root = root.string();
  options.modules = {"held_body"};
  return options;
}

class UpdateStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_);
    ASSERT_TRUE(core_.InitConfigInDir("{}", app_.wstring()));
    dialog_.SetLaunchState(kLaunchNormal, kUpdateNeeded);
  }

  UpdateEntry Serve(const std::string& name, const std::string& bytes) {
    write_bytes(www_ / name, bytes);
    return served_entry(www_ / name, name, server_.Url("/" + name), app_);
  }
  // A file sent in 1000-byte chunks, one a second: its whole transfer takes minutes.
  UpdateEntry ServeSlow(const std::string& name, size_t size) {
    write_bytes(dir_ / "slow" / name, test_support::pattern_bytes(size));
    UpdateEntry entry = served_entry(dir_ / "slow" / name, name,
                                     server_.Url("/__slow/" + std::to_string(size) +
                                                 "?chunk=1000&ms=1000"),
                                     app_);
    return entry;
  }

  // A file whose answer to the GET has no length and never ends (its HEAD gives the length).
  UpdateEntry ServeHeld(const std::string& name, size_t size) {
    write_bytes(dir_ / "held" / name, test_support::pattern_bytes(size));
    return served_entry(dir_ / "held" / name, name, server_.Url("/__held/" + std::to_string(size)),
                        app_);
  }

  // Starts the worker on the list, as StartUpdate does after its list read.
  void Start(const std::list<UpdateEntry>& entries) {
    core_.update_list = entries;
    core_.update_thread =
        boost::make_shared<boost::thread>(&LauncherCoreWrapper::UpdateThread, &core_);
  }

  // Nothing of the list is installed, no outcome reached the dialog, nothing was reported.
  void ExpectStoppedWithoutOutcome(const std::list<UpdateEntry>& entries) {
    EXPECT_FALSE(core_.update_thread->joinable());
    for (const UpdateEntry& entry : entries) {
      EXPECT_FALSE(fs::exists(entry.target_path)) << tq_common::other_helper::wide_to_utf8(entry.name);
    }
    for (const std::wstring& call : backend_.calls()) {
      EXPECT_EQ(call.find(L"PostMessage"), std::wstring::npos) << call;
    }
    EXPECT_NE(core_.last_event.load(), kEventFailed);
    EXPECT_EQ(core_.last_report, "");
    EXPECT_EQ(L"<absent>", ini_value(core_.config_ini_path, L"Install", L"flag"));
    EXPECT_EQ(L"<absent>", ini_value(core_.config_ini_path, L"AutoUpdate", L"GrayState"));
    EXPECT_EQ(L"<absent>", ini_value(core_.config_ini_path, L"AutoUpdate", L"GrayUpdate"));
    EXPECT_EQ(log_.Count("update stopped"), 1) << log_.Text();
  }

  // StopUpdateWorker on a thread of its own; false when it has not returned within 20 s (a stalled
  // transfer only ends after 30). The server then ends, which frees a transfer that ignored the
  // stop, and the stop is joined.
  bool StopReturnsInTime() {
    std::packaged_task<void()> stop([this] { core_.StopUpdateWorker(); });
    std::future<void> returned = stop.get_future();
    std::thread stopper(std::move(stop));
    const bool in_time = returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!in_time) server_.Stop();
    stopper.join();
    return in_time;
  }

  int RequestsFor(const std::string& piece) {
    int count = 0;
    for (const Json::Value& request : server_.Requests()) {
      count += request["target"].asString().find(piece) != std::string::npos;
    }
    return count;
  }

  test_support::TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path www_ = dir_ / "www";
  test_support::TestLogger log_;
  TestServer server_{served(www_)};
  platform::dialog::RecordingBackend backend_;
  ZNKarvoDlg dialog_{backend_};
  HookedCore core_{&dialog_, app_.wstring()};
};

TEST_F(UpdateStopTest, StopDuringATransferAbortsItAndDownloadsNothingMore) {
  const std::list<UpdateEntry> entries = {Serve("a.bin", "alpha"), ServeSlow("b.bin", 600000),
                                          Serve("c.bin", "gamma")};
  std::mutex mutex;
  std::condition_variable changed;
  bool slow_started = false;
  core_.hook = [&](int code, int64_t total, int64_t now) {
    if (code != kEventProgress || total != 600000 || now <= 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    slow_started = true;
    changed.notify_all();
  };
  Start(entries);
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return slow_started; });
  }

  core_.StopUpdateWorker();

  ExpectStoppedWithoutOutcome(entries);
  EXPECT_TRUE(fs::exists(app_ / "update" / "a.bin"));  // downloads stay in the download folder
  EXPECT_FALSE(fs::exists(app_ / "update" / "b.bin"));
  EXPECT_EQ(RequestsFor("c.bin"), 0);
}

// The stop lands when the first download has received its last byte: the downloader clears its
// own flag when the next download begins, so only the engine's request can end the run there.
TEST_F(UpdateStopTest, StopBetweenTwoDownloadsEndsBeforeTheNext) {
  const std::list<UpdateEntry> entries = {Serve("a.bin", std::string(5000, 'a')),
                                          Serve("b.bin", "beta"), ServeSlow("c.bin", 600000)};
  std::mutex mutex;
  std::condition_variable changed;
  bool first_done = false;
  core_.hook = [&](int code, int64_t total, int64_t now) {
    if (code != kEventProgress || total != 5000 || now != 5000) return;
    std::unique_lock<std::mutex> lock(mutex);
    first_done = true;
    changed.notify_all();
    // The worker waits here until the stop has been asked for.
    changed.wait(lock, [&] { return core_.StopRequested(); });
  };
  Start(entries);
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return first_done; });
  }
  std::thread stopper([&] { core_.StopUpdateWorker(); });
  ASSERT_TRUE(test_programs::WaitUntil([&] { return core_.StopRequested(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
  stopper.join();

  ExpectStoppedWithoutOutcome(entries);
  EXPECT_EQ(RequestsFor("b.bin"), 0);
  EXPECT_EQ(RequestsFor("c.bin"), 0);
}

// True when a descriptor of this process is open on path.
bool open_here(const fs::path& path) {
  std::error_code error;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(fd.path(), ignored) == path) return true;
  }
  return false;
}

// The stop lands after the worker's last look at the request, while it reads the digest of an
// earlier copy of the next file: the download that follows begins under the request, and its
// answer (no length, a body that never ends) gives no progress through which a stop could come.
TEST_F(UpdateStopTest, StopBeforeADownloadWithoutLengthEndsIt) {
  const std::list<UpdateEntry> entries = {ServeHeld("held.bin", 100)};
  const fs::path earlier = app_ / "update" / "held.bin";
  write_bytes(earlier, "x");
  fs::resize_file(earlier, 512ull << 20);  // sparse: quick to make, a while to read
  Start(entries);
  ASSERT_TRUE(test_programs::WaitUntil([&] { return open_here(earlier); }));

  EXPECT_TRUE(StopReturnsInTime());

  ExpectStoppedWithoutOutcome(entries);
  EXPECT_EQ(RequestsFor("/__held/"), 0);
}

// A package of 1 GiB (1024 files of 1 MiB) already downloaded: the stop comes once its first
// file is unpacked, and the unpack ends there.
TEST_F(UpdateStopTest, StopDuringAPackageEndsTheUnpack) {
  const fs::path zeros = dir_ / "zeros.bin";
  write_bytes(zeros, std::string(1 << 20, '\0'));
  Json::Value files(Json::arrayValue);
  for (int i = 0; i < 1024; ++i) {
    Json::Value file;
    file["name"] = tq_common::other_helper::string_format("big/%04d.bin", i);
    file["data_file"] = zeros.string();
    files.append(file);
  }
  const fs::path package = app_ / "update" / "big.zip";
  make_zip(files, package);
  const std::list<UpdateEntry> entries = {
      served_entry(package, "big.zip", server_.Url("/big.zip"), app_)};
  Start(entries);
  ASSERT_TRUE(test_programs::WaitUntil([&] { return fs::exists(app_ / "big" / "0000.bin"); }));

  EXPECT_TRUE(StopReturnsInTime());

  ExpectStoppedWithoutOutcome(entries);
  EXPECT_FALSE(fs::exists(app_ / "big" / "1023.bin"));
  EXPECT_EQ(RequestsFor("big.zip"), 0);
}

TEST_F(UpdateStopTest, StopWithoutAWorkerOrAfterItsEndChangesNothing) {
  core_.StopUpdateWorker();  // none started
  const std::list<UpdateEntry> entries = {Serve("a.bin", "alpha")};
  Start(entries);
  core_.update_thread->join();
  core_.StopUpdateWorker();
  EXPECT_EQ(read_bytes(app_ / "a.bin"), "alpha");
  EXPECT_EQ(core_.last_event.load(), kEventFinished);
  // A new run starts without the old request.
  core_.Reset();
  EXPECT_FALSE(core_.StopRequested());
}

}  // namespace
