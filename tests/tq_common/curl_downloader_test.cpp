#include "tq_common/curl/curl_downloader_new.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "tq_common/other/logger.h"

using test_support::pattern_bytes;
using test_support::TestServer;
using test_support::TestServerOptions;
using test_support::TlsCert;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The numbers of one progress call. done counts from the start of the file, so a resumed download
// begins at the bytes it already had.
struct Progress {
  int64_t total;
  int64_t done;
  int64_t speed;
};

// user_data must point to a vector of Progress; the cast cannot check it.
void record_progress(void* user_data, int64_t total, int64_t done, int64_t speed) {
  static_cast<std::vector<Progress>*>(user_data)->push_back({total, done, speed});
}

// A logger on a temporary folder, plain records, and a local server of files.
class CurlDownloaderTest : public ::testing::Test {
 protected:
  // The update folder is made here because the downloader does not create missing folders.
  CurlDownloaderTest() {
    fs::create_directories(dir / "update");
    dir.Write("files/empty.bin", "");
    dir.Write("files/data.bin", content);
  }

  // The server's root is the files folder, apart from the update folder, so a download cannot find
  // its own target among the served files.
  TestServerOptions Files(TlsCert tls = TlsCert::kNone) const {
    TestServerOptions options;
    options.root = (dir / "files").string();
    options.modules = {"download_faults"};
    options.tls = tls;
    return options;
  }
  fs::path Local(const std::string& name) const { return dir / "update" / name; }
  fs::path Part(const std::string& name) const { return dir / "update" / (name + ".part"); }

  // The messages of the ERROR records of method, in order.
  std::vector<std::string> Records(const std::string& method) const {
    // A record counts when it starts with "[test][ERROR][" and names the method in brackets. The
    // message starts after the first "] " that follows the mark, so
    // "[CurlDownloader::DownloadFile][x] resume_byte_ = 1000" gives "resume_byte_ = 1000".
    std::vector<std::string> messages;
    const std::string mark = "[" + method + "][";
    for (const std::string& line : log.Lines()) {
      size_t at = line.find(mark);
      if (line.rfind("[test][ERROR][", 0) != 0 || at == std::string::npos) continue;
      size_t message = line.find("] ", at + mark.size());
      if (message != std::string::npos) messages.push_back(line.substr(message + 2));
    }
    return messages;
  }
  // The same after the first skip of them.
  std::vector<std::string> RecordsAfter(const std::string& method, size_t skip) const {
    // The minimum keeps the erase inside the list: with fewer records than skip the result is
    // empty.
    std::vector<std::string> messages = Records(method);
    messages.erase(messages.begin(), messages.begin() + std::min(skip, messages.size()));
    return messages;
  }
  std::vector<std::string> Methods(const TestServer& server) const {
    std::vector<std::string> methods;
    for (const Json::Value& request : server.Requests()) methods.push_back(request["method"].asString());
    return methods;
  }

  // Members are destroyed in reverse order, so the downloader goes before the logger, and the
  // folder goes last.
  test_support::TempDir dir;
  test_support::TestLogger log;
  // Member initializers run before the constructor's body, so content is ready when the body
  // writes data.bin.
  const std::string content = pattern_bytes(5000);
  CurlDownloader downloader;
  std::vector<Progress> progress;
};

// Takes the text from libcurl itself, so the expected record does not depend on the library's
// wording: code 22 gives "error:22:" and its message.
std::string error_record(CURLcode code) {
  return "error:" + std::to_string(code) + ":" + curl_easy_strerror(code);
}

// The plain case: the length comes from the HEAD, the bytes from the GET, and the partial file is
// gone once it has become the target. Progress must end at the full length, and a success without
// a resume writes no ERROR record.
TEST_F(CurlDownloaderTest, DownloadsWithHeadThenGetAndReportsProgress) {
  TestServer server(Files());
  ASSERT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    &progress, record_progress),
            0);
  EXPECT_EQ(read_bytes(Local("data.bin")), content);
  EXPECT_FALSE(fs::exists(Part("data.bin")));
  EXPECT_EQ(Methods(server), (std::vector<std::string>{"HEAD", "GET"}));
  EXPECT_EQ(downloader.file_length_, 5000.0);
  EXPECT_EQ(downloader.resume_byte_, 0);
  ASSERT_FALSE(progress.empty());
  for (const Progress& p : progress) {
    EXPECT_EQ(p.total, 5000);
    EXPECT_GE(p.speed, 0);
  }
  EXPECT_EQ(progress.back().done, 5000);
  EXPECT_TRUE(Records("CurlDownloader::DownloadFile").empty());
}

// A reported length of 0 is a valid answer, unlike the -1 for an unknown one, so an empty file is
// created.
TEST_F(CurlDownloaderTest, EmptyFileGivesEmptyLocalFileWithoutProgress) {
  TestServer server(Files());
  ASSERT_EQ(downloader.DownloadFile(server.Url("/empty.bin").c_str(), Local("empty.bin").wstring().c_str(),
                                    &progress, record_progress),
            0);
  EXPECT_EQ(downloader.file_length_, 0.0);
  ASSERT_TRUE(fs::is_regular_file(Local("empty.bin")));
  EXPECT_EQ(fs::file_size(Local("empty.bin")), 0u);
  EXPECT_FALSE(fs::exists(Part("empty.bin")));
  EXPECT_TRUE(progress.empty());
}

TEST_F(CurlDownloaderTest, UnknownLengthSendsNoGet) {
  TestServer server(Files());
  EXPECT_EQ(downloader.GetDownloadFileLength(server.Url("/__nolength/data.bin")), -1.0);
  // Drops the HEAD of the direct length query, so that the list below shows the download's
  // requests alone.
  server.ClearRequests();
  EXPECT_EQ(downloader.DownloadFile(server.Url("/__nolength/data.bin").c_str(),
                                    Local("data.bin").wstring().c_str(), &progress, record_progress),
            -999);
  EXPECT_EQ(Methods(server), std::vector<std::string>{"HEAD"});
  EXPECT_FALSE(fs::exists(Part("data.bin")));
  EXPECT_FALSE(fs::exists(Local("data.bin")));
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            std::vector<std::string>{"getDownloadFileLength error"});
}

// The HEAD yields a length even for an error page, so the status is caught at the GET. The
// installed file must survive that.
TEST_F(CurlDownloaderTest, HttpErrorOnGetGives22AndKeepsLocalFile) {
  dir.Write("update/page.html", "installed");
  TestServer server(Files());
  EXPECT_EQ(downloader.DownloadFile(server.Url("/__status/404").c_str(), Local("page.html").wstring().c_str(),
                                    &progress, record_progress),
            CURLE_HTTP_RETURNED_ERROR);
  EXPECT_GT(downloader.file_length_, 0.0);  // the HEAD reported the error page's length
  EXPECT_EQ(Methods(server), (std::vector<std::string>{"HEAD", "GET"}));
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            (std::vector<std::string>{error_record(CURLE_HTTP_RETURNED_ERROR), "HTTP error code:404"}));
  EXPECT_EQ(read_bytes(Local("page.html")), "installed");
  EXPECT_EQ(read_bytes(Part("page.html")), "");  // nothing of the error page is written
}

TEST_F(CurlDownloaderTest, ResumesFromExistingPartialFile) {
  // The first 1000 bytes of the real content, so that appending the rest gives the right file.
  dir.Write("update/data.bin.part", content.substr(0, 1000));
  TestServer server(Files());
  ASSERT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    &progress, record_progress),
            0);
  EXPECT_EQ(read_bytes(Local("data.bin")), content);
  EXPECT_FALSE(fs::exists(Part("data.bin")));
  EXPECT_EQ(downloader.resume_byte_, 1000);

  std::vector<Json::Value> requests = server.Requests();
  // Stops the test before requests[1], the GET, is read from a shorter list.
  ASSERT_EQ(requests.size(), 2u);
  // Each header is a name and value pair. "bytes=1000-" asks for everything from offset 1000, the
  // first byte the partial file lacks.
  bool ranged = false;
  for (const Json::Value& header : requests[1]["headers"]) {
    if (header[0].asString() == "Range") ranged = header[1].asString() == "bytes=1000-";
  }
  EXPECT_TRUE(ranged);
  // The resume is logged as an ERROR record even though the download succeeds.
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            std::vector<std::string>{"resume_byte_ = 1000"});
  ASSERT_FALSE(progress.empty());
  // total stays the length of the whole file, not the 4000 bytes still to fetch, and done includes
  // the 1000 already on disk.
  for (const Progress& p : progress) {
    EXPECT_EQ(p.total, 5000);
    EXPECT_GE(p.done, 1000);
  }
  EXPECT_EQ(progress.back().done, 5000);
}

TEST_F(CurlDownloaderTest, ReplacesExistingLocalFileWithoutCallback) {
  // The old file is longer than the new one, so writing over it in place would leave its tail
  // behind. Null callback and user data must also be accepted.
  dir.Write("update/data.bin", "an older and longer file than the new one ... " + content);
  TestServer server(Files());
  ASSERT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    nullptr, nullptr),
            0);
  EXPECT_EQ(read_bytes(Local("data.bin")), content);
  EXPECT_FALSE(fs::exists(Part("data.bin")));
}

// A local path that the partial file cannot replace is a failure, not a success.
TEST_F(CurlDownloaderTest, FailedReplaceIsAFailure) {
  // A folder with a file in it stands at the target path, and a file cannot be renamed over that.
  dir.Write("update/data.bin/inside", "a folder in the way");
  TestServer server(Files());
  EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    nullptr, nullptr),
            -999);
  EXPECT_TRUE(fs::is_regular_file(Local("data.bin") / "inside"));
  // The complete partial file is kept when the replacement itself is what failed.
  EXPECT_EQ(read_bytes(Part("data.bin")), content);
}

// The HEAD comes before the local file is opened, so the server sees it. Opening the .part file
// then fails, which ends the download before the GET and without a record.
TEST_F(CurlDownloaderTest, MissingFolderGivesMinus999WithoutGet) {
  TestServer server(Files());
  EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(),
                                    (dir / "missing" / "data.bin").wstring().c_str(), nullptr, nullptr),
            -999);
  EXPECT_EQ(Methods(server), std::vector<std::string>{"HEAD"});
  EXPECT_TRUE(Records("CurlDownloader::DownloadFile").empty());
}

TEST_F(CurlDownloaderTest, StopFromAnotherThreadGives42AndKeepsPartialFile) {
  dir.Write("update/slow.bin", "installed");
  TestServer server(Files());
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t done = 0;
  } shared;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the shared state
  // travels through user_data.
  auto on_progress = [](void* user_data, int64_t, int64_t done, int64_t) {
    Shared* s = static_cast<Shared*>(user_data);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->done = done;
    s->changed.notify_all();
  };
  std::thread stopper([&] {
    std::unique_lock<std::mutex> lock(shared.mutex);
    // Waits for the first reported bytes, so that the stop hits a running GET and leaves a partial
    // file. The limit of 30 s keeps a silent download from hanging the test.
    shared.changed.wait_for(lock, std::chrono::seconds(30), [&] { return shared.done != 0; });
    downloader.stop_ = true;
  });
  // 200000 bytes at 1000 every 10 ms: the transfer runs about 2 s unless stopped.
  int result = downloader.DownloadFile(server.Url("/__slow/200000?chunk=1000&ms=10").c_str(),
                                       Local("slow.bin").wstring().c_str(), &shared, on_progress);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);  // a download that failed early frees the stopper
    if (shared.done == 0) shared.done = -1;
    shared.changed.notify_all();
  }
  // Joined before the checks, so that stop_ is not set later, during the second download.
  stopper.join();
  EXPECT_EQ(result, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(read_bytes(Local("slow.bin")), "installed");
  std::string partial = read_bytes(Part("slow.bin"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), 200000u);
  // The pattern of a shorter length is the start of the longer one, so this shows that the kept
  // bytes are an intact beginning that a later download can continue.
  EXPECT_EQ(partial, pattern_bytes(partial.size()));
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            std::vector<std::string>{error_record(CURLE_ABORTED_BY_CALLBACK)});

  // The next download clears the stop.
  EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    nullptr, nullptr),
            0);
}

// The owner's stop request is not cleared by a download: every one that begins under it ends
// at once, before any request, until the owner clears it.
TEST_F(CurlDownloaderTest, StandingStopRequestEndsEveryDownloadThatBegins) {
  dir.Write("update/data.bin", "installed");
  TestServer server(Files());
  std::atomic<bool> request{true};
  downloader.StopWhen(&request);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(),
                                      Local("data.bin").wstring().c_str(), nullptr, nullptr),
              CURLE_ABORTED_BY_CALLBACK);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(read_bytes(Local("data.bin")), "installed");
  EXPECT_FALSE(fs::exists(Part("data.bin")));
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            std::vector<std::string>(2, error_record(CURLE_ABORTED_BY_CALLBACK)));

  request = false;
  EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(),
                                    Local("data.bin").wstring().c_str(), nullptr, nullptr),
            0);
  EXPECT_EQ(read_bytes(Local("data.bin")), content);
}

TEST_F(CurlDownloaderTest, RefusesOtherSchemes) {
  // The file exists, so the failure comes from the scheme and not from a missing file.
  dir.Write("secret.txt", "local file");
  const std::string url = "file://" + (dir / "secret.txt").string();
  EXPECT_EQ(downloader.GetDownloadFileLength(url), -1.0);
  EXPECT_EQ(downloader.DownloadFile(url.c_str(), Local("secret.txt").wstring().c_str(), nullptr, nullptr), -999);
  EXPECT_FALSE(fs::exists(Local("secret.txt")));
  EXPECT_FALSE(fs::exists(Part("secret.txt")));
  // Two records: one from the direct length query and one from the query inside DownloadFile.
  EXPECT_EQ(Records("CurlDownloader::GetDownloadFileLength"),
            (std::vector<std::string>{error_record(CURLE_UNSUPPORTED_PROTOCOL),
                                      error_record(CURLE_UNSUPPORTED_PROTOCOL)}));
}

TEST_F(CurlDownloaderTest, HttpsNeedsATrustedCertificate) {
  {
    TestServer server(Files(TlsCert::kLocalhost));
    EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                      nullptr, nullptr),
              0);
    EXPECT_EQ(read_bytes(Local("data.bin")), content);
  }
  // The certificate check fails during the HEAD, so the result is -999 and no partial file is
  // opened. The same object has just accepted another server's certificate, which must not carry
  // over.
  for (TlsCert cert : {TlsCert::kWrongHost, TlsCert::kUntrustedCa}) {
    TestServer server(Files(cert));
    EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("other.bin").wstring().c_str(),
                                      nullptr, nullptr),
              -999);
    EXPECT_FALSE(fs::exists(Part("other.bin")));
  }
}

// A partial file is continued only by a 206 whose Content-Range starts at its length. Any other
// answer fails without touching the local file and removes the partial file, so that the next try
// downloads the whole file.
TEST_F(CurlDownloaderTest, ResumeNeedsARangeAnswerThatContinuesThePartialFile) {
  struct Case {
    std::string mode;
    std::string partial;
    long status;
  };
  // Where the partial length is 500 the bytes are right and the answer is at fault. In the last
  // case the length already equals the remote 1000 but the bytes are foreign, so length alone must
  // not make a partial file count as finished.
  const std::vector<Case> cases = {
      {"range_junk", pattern_bytes(500), 200},          // 200 with "Content-Range: bytes junk"
      {"range_star", pattern_bytes(500), 206},          // 206 with "Content-Range: bytes */1000"
      {"range_zero", pattern_bytes(500), 206},          // 206 from byte 0
      {"no_ranges", pattern_bytes(500), 200},           // the range is ignored
      {"no_ranges", std::string(1000, 'x'), 200},       // a stale partial file of the full size
  };
  TestServer server(Files());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + std::to_string(c.partial.size()));
    // Both files are written anew for each case, because the second download of the case before
    // replaced the target and used up the partial file.
    dir.Write("update/file.bin", "installed");
    dir.Write("update/file.bin.part", c.partial);
    // The log grows over all cases; the count taken here separates this download's records from
    // the earlier ones.
    const size_t seen = Records("CurlDownloader::DownloadFile").size();
    const std::string url = server.Url("/__dl/" + c.mode + "/1000");
    EXPECT_EQ(downloader.DownloadFile(url.c_str(), Local("file.bin").wstring().c_str(), &progress,
                                      record_progress),
              -999);
    EXPECT_EQ(read_bytes(Local("file.bin")), "installed");
    EXPECT_FALSE(fs::exists(Part("file.bin")));
    EXPECT_EQ(RecordsAfter("CurlDownloader::DownloadFile", seen),
              (std::vector<std::string>{
                  "resume_byte_ = " + std::to_string(c.partial.size()),
                  "answer does not continue the partial file: HTTP " + std::to_string(c.status)}));

    // The same address now succeeds: with the partial file gone no range is asked for, so the
    // faulty range answers do not come into play.
    EXPECT_EQ(downloader.DownloadFile(url.c_str(), Local("file.bin").wstring().c_str(), nullptr,
                                      nullptr),
              0);
    EXPECT_EQ(read_bytes(Local("file.bin")), pattern_bytes(1000));
  }
}

TEST_F(CurlDownloaderTest, HonestRangeAnswerContinuesThePartialFile) {
  // Half of the remote 1000 bytes. The result matches the full pattern only if the answer is
  // appended at offset 500.
  dir.Write("update/file.bin.part", pattern_bytes(500));
  TestServer server(Files());
  EXPECT_EQ(downloader.DownloadFile(server.Url("/__dl/honest/1000").c_str(),
                                    Local("file.bin").wstring().c_str(), nullptr, nullptr),
            0);
  EXPECT_EQ(read_bytes(Local("file.bin")), pattern_bytes(1000));
  EXPECT_EQ(downloader.resume_byte_, 500);
}

// The finished file must have the length the HEAD reported; a longer answer is cut off at that
// length. Either way the local file stays and the partial file goes.
TEST_F(CurlDownloaderTest, LengthOtherThanTheHeadReportedFails) {
  struct Case {
    int sent;
    std::string record;
  };
  const std::vector<Case> cases = {
      {100, "length 100 differs from the reported length 1000"},
      {2000, "answer longer than the reported length 1000"},
  };
  TestServer server(Files());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    dir.Write("update/file.bin", "installed");
    const size_t seen = Records("CurlDownloader::DownloadFile").size();
    // The HEAD reports 1000 while the GET sends c.sent bytes. With 100 the difference is found
    // when the answer ends, with 2000 as soon as the limit is passed.
    const std::string url = server.Url("/__dl/length/1000/" + std::to_string(c.sent));
    EXPECT_EQ(downloader.DownloadFile(url.c_str(), Local("file.bin").wstring().c_str(), nullptr,
                                      nullptr),
              -999);
    EXPECT_EQ(read_bytes(Local("file.bin")), "installed");
    // Unlike after a stop, the partial file is removed, so the next try does not resume from these
    // bytes.
    EXPECT_FALSE(fs::exists(Part("file.bin")));
    EXPECT_EQ(RecordsAfter("CurlDownloader::DownloadFile", seen), std::vector<std::string>{c.record});
  }
}

// A partial file longer than the remote file gets a 416: the partial file goes, and the next try
// downloads the whole file.
TEST_F(CurlDownloaderTest, PartialFileLongerThanTheRemoteFileIsRemoved) {
  // 1000 bytes more than the remote file's 5000, so the range from 6000 lies past its end. The
  // server refuses it and libcurl reports an HTTP error, hence its code rather than -999.
  dir.Write("update/data.bin.part", pattern_bytes(6000));
  TestServer server(Files());
  EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    nullptr, nullptr),
            CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            (std::vector<std::string>{"resume_byte_ = 6000", error_record(CURLE_HTTP_RETURNED_ERROR),
                                      "HTTP error code:416"}));
  EXPECT_FALSE(fs::exists(Part("data.bin")));
  EXPECT_FALSE(fs::exists(Local("data.bin")));

  EXPECT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(), Local("data.bin").wstring().c_str(),
                                    nullptr, nullptr),
            0);
  EXPECT_EQ(read_bytes(Local("data.bin")), content);
}

// The HEAD answer's header lines never end: only the stop can end the download.
TEST_F(CurlDownloaderTest, StopEndsTheHeadRequest) {
  TestServer server(Files());
  // Releases the stopper if the download returns before the server has seen a request; otherwise
  // the join would wait forever.
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // A download clears stop_ when it starts, so a stop set too early would be lost. The request's
    // arrival shows that the download is under way.
    while (!done && server.Requests().empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the answer
    downloader.stop_ = true;
  });
  int result = downloader.DownloadFile(server.Url("/__dl/trickle_head?ms=20").c_str(),
                                       Local("file.bin").wstring().c_str(), nullptr, nullptr);
  done = true;
  stopper.join();
  // The length query absorbs the abort: libcurl's code appears in its own record, while
  // DownloadFile sees just an unknown length and returns -999.
  EXPECT_EQ(result, -999);
  EXPECT_EQ(Methods(server), std::vector<std::string>{"HEAD"});
  EXPECT_EQ(Records("CurlDownloader::GetDownloadFileLength"),
            std::vector<std::string>{error_record(CURLE_ABORTED_BY_CALLBACK)});
  EXPECT_EQ(Records("CurlDownloader::DownloadFile"),
            std::vector<std::string>{"getDownloadFileLength error"});
  EXPECT_FALSE(fs::exists(Part("file.bin")));
}

// One object keeps its connection: the HEAD and GET of every download go over the first one,
// over HTTP and over HTTPS.
TEST_F(CurlDownloaderTest, DownloadsOfOneObjectShareOneConnection) {
  for (TlsCert tls : {TlsCert::kNone, TlsCert::kLocalhost}) {
    SCOPED_TRACE(tls == TlsCert::kNone ? "http" : "https");
    // A new server for each scheme starts its connection numbers at 1 again.
    TestServer server(Files(tls));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(downloader.DownloadFile(server.Url("/data.bin").c_str(),
                                        Local("data.bin").wstring().c_str(), nullptr, nullptr),
                0);
      EXPECT_EQ(read_bytes(Local("data.bin")), content);
    }
    EXPECT_EQ(downloader.GetDownloadFileLength(server.Url("/data.bin")), 5000.0);
    std::vector<Json::Value> requests = server.Requests();
    // Three downloads with a HEAD and a GET each, and the single length query, make 7 requests.
    ASSERT_EQ(requests.size(), 7u);
    for (const Json::Value& request : requests) EXPECT_EQ(request["connection"].asInt(), 1);
  }
}

}  // namespace
