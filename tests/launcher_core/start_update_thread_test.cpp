// StartUpdate when the worker thread cannot be made: the start event has gone out, so the run
// fails with 1001 (the dialog shows its error box) instead of an exception escaping. The thread
// limit is provoked with RLIMIT_NPROC in a forked child that runs as an unprivileged user.
#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "launcher_core/update_test_kit.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"

using namespace update_test_kit;
using test_support::TestServer;
using test_support::TestServerOptions;

namespace {

// Used as user and group id; on Linux this is by custom the unprivileged "nobody".
constexpr uid_t kNobody = 65534;

void* nothing(void*) { return nullptr; }

// True when this process can still start a thread.
bool can_start_thread() {
  // The probe thread is joined at once, so it no longer counts against the limit when StartUpdate
  // runs.
  pthread_t thread;
  if (pthread_create(&thread, nullptr, nothing, nullptr) != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

// write may take only part of the text, so the rest is sent in further rounds. On an error it
// gives up, and the parent then fails to parse the text.
void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The parent prepares folders, server, log and core, then forks. The child lowers its limit, runs
// StartUpdate and sends what it saw as JSON through a pipe. The checks are made in the parent,
// since a failed expectation in the child would not reach the test result.
TEST(StartUpdateThreadTest, NoWorkerThreadFailsTheRunWithItsEvent) {
  test_support::TempDir dir;
  const fs::path app = dir / "app";
  const fs::path www = dir / "www";
  fs::create_directories(app);
  fs::create_directories(www);
  TestServerOptions options;
  options.root = www.string();
  TestServer server(options);
  test_support::TestLogger log;

  write_bytes(www / "a.bin", "alpha");
  const UpdateEntry entry = served_entry(www / "a.bin", "a.bin", server.Url("/a.bin"), app);
  write_bytes(www / "list.xml", list_xml({entry}));

  RecordingCore core;
  ASSERT_TRUE(core.InitConfigInDir("{}", app.wstring()));
  core.xml_url = server.Url("/list.xml");

  // The child may be another user: it must reach the folders and the log.
  if (geteuid() == 0) {
    for (const fs::path& root : {dir.path(), log.folder()}) {
      ASSERT_EQ(chown(root.c_str(), kNobody, kNobody), 0);
      for (const auto& item : fs::recursive_directory_iterator(root)) {
        // lchown changes a symbolic link itself and not the file it points to.
        ASSERT_EQ(lchown(item.path().c_str(), kNobody, kNobody), 0);
      }
    }
  }

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    // The groups have to go first: after setuid the process may no longer change them.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0)) {
      write_all(fds[1], "{\"skip\":\"cannot become an unprivileged user\"}");
      _exit(0);
    }
    const rlimit one = {1, 1};  // this process alone fills the limit
    // The limit counts the threads of the whole user and does not bind a privileged process, so a
    // real attempt decides whether the test can say anything.
    if (setrlimit(RLIMIT_NPROC, &one) != 0 || can_start_thread()) {
      write_all(fds[1], "{\"skip\":\"the thread limit does not hold here\"}");
      _exit(0);
    }
    Json::Value record;
    // An escaping exception becomes part of the record, so the parent can report it instead of
    // finding a dead child.
    try {
      record["started"] = core.StartUpdate();
    } catch (...) {
      record["escaped"] = true;
    }
    Json::Value codes(Json::arrayValue);
    for (const Event& event : core.Events()) codes.append(event.code);
    record["codes"] = codes;
    record["last_report"] = core.last_report;
    record["worker"] = static_cast<bool>(core.update_thread);
    write_all(fds[1], Json::FastWriter().write(record));
    // _exit skips the destructors and exit handlers the child inherited, so it does not clean up
    // the parent's folder, server and log.
    _exit(0);
  }
  // While the parent held its own write end open, read would never report the end and the loop
  // below would hang.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  // Read to the end before waitpid, so the child cannot block on a full pipe while the parent
  // waits for it.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;

  Json::Value record;
  ASSERT_TRUE(Json::Reader().parse(text, record)) << text;
  if (record.isMember("skip")) GTEST_SKIP() << record["skip"].asString();
  EXPECT_FALSE(record.isMember("escaped"));
  // StartUpdate still returns true; the failure arrives only as the second event.
  EXPECT_TRUE(record["started"].asBool());
  ASSERT_EQ(record["codes"].size(), 2u) << text;
  EXPECT_EQ(record["codes"][0].asInt(), kEventProgress);
  EXPECT_EQ(record["codes"][1].asInt(), kEventFailed);
  EXPECT_EQ(record["last_report"].asString(), "scene[1001]code[11]desc[]");  // EAGAIN
  EXPECT_FALSE(record["worker"].asBool());
  EXPECT_EQ(log.Count("[ERROR]"), 1) << log.Text();
  // The failure is logged once, under the name of StartUpdate, with the same error number 11.
  EXPECT_EQ(log.Count("[launcher_core][LauncherCoreWrapper::StartUpdate]"), 1) << log.Text();
  EXPECT_EQ(log.Count("worker thread not started: 11"), 1) << log.Text();
}

}  // namespace
