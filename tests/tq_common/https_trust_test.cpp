// The trust anchors of HTTPS: a CA file named by the build is the only one; libcurl's built-in CA
// folder is not searched beside it. A forked child lays a folder of its own over that CA folder in
// a private mount namespace, so the system's folder is never changed.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "platform/curl_policy.h"
#include "support/test_server.h"
#include "tq_common/other/http_get.h"

namespace {

using test_support::TestServer;
using test_support::TestServerOptions;
using test_support::TlsCert;
using tq_common::other_helper::http_get;

// What the child found, as its exit code.
enum ChildResult : int {
  kAsExpected = 0,
  kFolderCaTrusted = 1,       // bit: the CA found only in the CA folder was trusted
  kConfiguredCaRefused = 2,   // bit: the configured CA was not trusted
  kNoPrivateMount = 10,       // the folder could not be laid over the CA folder
  kFolderNotSearched = 11,    // a plain handle does not trust the folder's CA: the test shows nothing
};

// A plain libcurl request that trusts the CA folder alone (no CA file).
bool folder_alone_trusts(const std::string& url) {
  platform::CurlEasy handle(curl_easy_init());
  if (!handle) return false;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 10L);
  return curl_easy_perform(handle.get()) == CURLE_OK;
}

int run_child(const std::string& ca_folder, const std::string& folder_ca_url,
              const std::string& configured_ca_url) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(test_support::test_ca_file("other-ca-folder").c_str(), ca_folder.c_str(), nullptr,
            MS_BIND, nullptr) != 0) {
    return kNoPrivateMount;
  }
  platform::curl_global_once();
  if (!folder_alone_trusts(folder_ca_url)) return kFolderNotSearched;

  int result = kAsExpected;
  std::string body;
  if (http_get(folder_ca_url.c_str(), "", &body, 10) != 0) result |= kFolderCaTrusted;
  if (http_get(configured_ca_url.c_str(), "", &body, 10) == 0) result |= kConfiguredCaRefused;
  return result;
}

TEST(HttpsTrustTest, TheConfiguredCaFileIsTheOnlyTrustAnchor) {
  if (build_config::kHTTPS_CA_FILE[0] == '\0') GTEST_SKIP() << "the build names no CA file";
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info->capath == nullptr) GTEST_SKIP() << "libcurl has no built-in CA folder";
  const std::string ca_folder = info->capath;

  TestServerOptions folder_ca;  // signed by the CA of the laid folder only
  folder_ca.tls = TlsCert::kUntrustedCa;
  TestServer folder_ca_server(folder_ca);
  TestServerOptions configured_ca = folder_ca;  // signed by the configured CA
  configured_ca.tls = TlsCert::kLocalhost;
  TestServer configured_ca_server(configured_ca);
  const std::string folder_ca_url = folder_ca_server.LocalhostUrl("/__status/404");
  const std::string configured_ca_url = configured_ca_server.LocalhostUrl("/__status/404");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    _exit(run_child(ca_folder, folder_ca_url, configured_ca_url));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  const int result = WEXITSTATUS(status);
  if (result == kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_NE(result, kFolderNotSearched) << "libcurl does not search " << ca_folder;
  EXPECT_EQ(result & kFolderCaTrusted, 0) << "a CA of " << ca_folder << " was trusted";
  EXPECT_EQ(result & kConfiguredCaRefused, 0) << "the configured CA was refused";
}

}  // namespace
