// Hostile answers to the two small requests of the engine, the version query and the update list
// (tests/servers/hostile_server.py): a length that lies either way, a body cut off, a body that
// never ends, fast or slow, and bodies of hundreds of megabytes. Each ends as "not received" (5
// for the query, 6 for the list) or as an unreadable answer (7, 8), never as a reply or list;
// the slow endless ones end at the transfer limit, and the huge ones never grow the process to
// their size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "launcher_core/launcher_core.h"
#include "support/dev_port_lock.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::TestServer;
using test_support::TestServerOptions;

namespace {

const char kListed[] = "listed file content";
// Far below the answers' 400 MiB, above the 32 MiB bound. ThreadSanitizer's shadow memory, which
// the forked child inherits resident, adds about 30 MiB to the peak before any answer arrives.
#if defined(__SANITIZE_THREAD__)
const long kMemoryBoundKiB = 320 * 1024;
#else
const long kMemoryBoundKiB = 160 * 1024;
#endif

std::wstring wide(const fs::path& path) {
  return tq_common::other_helper::ansi_to_wide(path.string().c_str());
}

// A version server on the port of LaunchMode 1 that answers as hostile_server.py says, with a
// good reply (an update of one missing file) and a good list in its folder.
class HostileAnswerTest : public ::testing::Test {
 protected:
  HostileAnswerTest() {
    www_.Write("files/a.bin", kListed);
    www_.Write("list.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Files><Product><File><N>a.bin</N><M>" +
                   tq_common::other_helper::get_string_md5(kListed) + "</M><L>" +
                   std::to_string(sizeof kListed - 1) + "</L><URL>" +
                   server_.Url("/files/a.bin") + "</URL></File></Product></Files>\n");
    Json::Value ret_data;
    ret_data["version"] = 1783;
    ret_data["metaXml"] = server_.Url("/list.xml");
    ret_data["isUpdate"] = 1;
    ret_data["content"] = "content";
    Json::Value reply;
    reply["retData"] = ret_data;
    www_.Write("reply.json", reply.toStyledString());

    app_.Write("client.ini", "[General]\nLaunchMode=1\n");
    ServerConfig::Instance()->LoadFromDir("0", wide(app_.path()));
  }

  // The engine with the channel that names the version server's answer.
  void Configure(const std::string& channel) {
    Json::Value config;
    config["version"] = 1782;
    config["base_channel"] = channel;
    EXPECT_TRUE(engine_.InitConfigInDir(config.toStyledString().c_str(), wide(app_.path())));
  }
  int Query(const std::string& answer) {
    Configure(answer + "/reply.json");
    return engine_.CheckUpdate();
  }
  int FetchList(const std::string& answer) {
    Configure("honest/reply.json");
    engine_.Reset();
    return engine_.InitUpdateList(server_.Url("/__hostile/" + answer + "/list.xml").c_str());
  }

  static TestServerOptions Options(const TempDir& www) {
    TestServerOptions options;
    options.root = www.path().string();
    options.modules = {"hostile_server"};
    options.port = test_support::test1_port();
    return options;
  }

  test_support::DevPortLock port_lock_;  // held for the whole test
  TempDir www_;
  TempDir app_;
  TestServer server_{Options(www_)};
  LauncherCoreWrapper engine_;
};

struct AnswerCase {
  const char* answer;
  int query_result;  // of CheckUpdate
  int list_result;   // of InitUpdateList
};

class HostileAnswers : public HostileAnswerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HostileAnswers, QueryAndListEndAsTheyShould) {
  EXPECT_EQ(GetParam().query_result, Query(GetParam().answer));
  engine_.Reset();
  EXPECT_EQ(GetParam().list_result, FetchList(GetParam().answer));
  if (GetParam().list_result != kUpdateNeeded) {
    EXPECT_TRUE(engine_.update_list.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswers,
    ::testing::Values(AnswerCase{"honest", kUpdateNeeded, kUpdateNeeded},  // the set-up works
                      AnswerCase{"lie_long", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"lie_short", kUpdateReplyNotJson, kUpdateListNotXml},
                      AnswerCase{"cut", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"endless", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"endless_slow", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"head_differs", kUpdateNeeded, kUpdateNeeded},
                      AnswerCase{"huge_json-400", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"huge_json_length-400", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"huge_xml-400", kUpdateQueryFailed, kUpdateListMissing},
                      AnswerCase{"huge_xml_length-400", kUpdateQueryFailed, kUpdateListMissing}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
      std::string name = info.param.answer;
      for (char& c : name) c = (c == '-') ? '_' : c;
      return name;
    });

// The peak memory of a child process that received a 400 MiB answer, in KiB, and its exit code
// (the result of the request).
struct ChildRun {
  int result = -1;
  long peak_kib = -1;
};

template <typename Request>
ChildRun RunInChild(Request request) {
  ChildRun run;
  const pid_t child = fork();
  if (child == 0) {
    alarm(120);
    _exit(request());
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return run;
  run.result = WEXITSTATUS(status);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

TEST_F(HostileAnswerTest, HugeReplyWithoutLengthNeverGrowsTheProcessToItsSize) {
  Configure("huge_json-400/");
  const ChildRun run = RunInChild([this] { return engine_.CheckUpdate(); });
  EXPECT_EQ(kUpdateQueryFailed, run.result);
  EXPECT_GT(run.peak_kib, 0);
  EXPECT_LT(run.peak_kib, kMemoryBoundKiB);
}

TEST_F(HostileAnswerTest, HugeListWithoutLengthNeverGrowsTheProcessToItsSize) {
  Configure("honest/reply.json");
  const std::string url = server_.Url("/__hostile/huge_xml-400/");
  const ChildRun run = RunInChild([this, &url] {
    engine_.Reset();
    return engine_.InitUpdateList(url.c_str());
  });
  EXPECT_EQ(kUpdateListMissing, run.result);
  EXPECT_GT(run.peak_kib, 0);
  EXPECT_LT(run.peak_kib, kMemoryBoundKiB);
}

}  // namespace
