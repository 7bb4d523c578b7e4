// The update list answers the launcher's check, then the server fails (503) when the dialog reads
// it again to start the update: the launcher shows the update-failed error box, "退出" ends it
// with code 0, nothing is installed and the main client is not started.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/error_box.h"
#include "e2e/support/update_server.h"
#include "support/dev_port_lock.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using e2e::Installation;
using e2e::LauncherRun;
using e2e::VirtualDisplay;

const char kVersionPath[] = "/kx-version/version/upgrade";

// The version server of LaunchMode 1 whose reply names a list that is served once, then 503.
class ListOnceServer {
 public:
  ListOnceServer(const std::string& name, const std::string& bytes) {
    dir_.Write("files/" + name, bytes);
    const std::string entry = "<F><N>" + name + "</N><M>" + e2e::md5_hex(bytes) + "</M><L>" +
                              std::to_string(bytes.size()) + "</L><URL>" + Url("/files/" + name) +
                              "</URL></F>";
    // The package is listed too: with the product installed it is dropped and the single file
    // stays (a list without it keeps packages only).
    const std::string package = "<F><N>product.zip</N><M>" + e2e::md5_hex("package") +
                                "</M><L>7</L><URL>" + Url("/__status/404") + "</URL></F>";
    const auto list = dir_.Write("list.xml", R"(<?xml version="1.0" encoding="utf-8"?>)"
                                             "<Update><ZipFiles>" + package +
                                             "</ZipFiles><Product>" + entry +
                                             "</Product></Update>");
    Json::Value reply;
    reply["code"] = 0;
    reply["retData"]["version"] = 1783;
    reply["retData"]["isUpdate"] = 1;
    reply["retData"]["metaXml"] = Url("/__once?file=" + list.string());
    reply["retData"]["content"] = "e2e update";
    Json::Value routes;
    routes["routes"][0]["path"] = kVersionPath;
    routes["routes"][0]["body_json"] = reply;
    const auto routes_file = dir_.Write("routes.json", Json::FastWriter().write(routes));

    test_support::TestServerOptions options;
    options.root = dir_.path().string();
    options.routes_file = routes_file.string();
    options.modules = {"answer_once"};
    options.port = test_support::test1_port();
    server_ = std::make_unique<test_support::TestServer>(options);
  }

  // The number of requests of this path.
  int Count(const std::string& path) const {
    int count = 0;
    for (const Json::Value& request : server_->Requests()) count += request["path"].asString() == path;
    return count;
  }

 private:
  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(test_support::test1_port()) + path;
  }

  test_support::TempDir dir_;
  std::unique_ptr<test_support::TestServer> server_;
};

TEST(ListRefetchRunTest, AListThatFailsOnItsSecondReadShowsTheUpdateFailedBox) {
  test_support::DevPortLock ports;
  Installation installation;
  installation.WriteFile("readme.txt", "old notes\n");
  ListOnceServer server("readme.txt", "Karvo client, version 1783\n");

  VirtualDisplay display;
  LauncherRun launcher(installation, &display);
  e2e::ErrorBoxWindows windows;
  ASSERT_TRUE(e2e::wait_for_error_box(display, &windows))
      << launcher.Output() << installation.LogText();
  display.Screenshot("list_refetch_failed_box");
  EXPECT_EQ(server.Count("/__once"), 2);  // the check, then the dialog's read that got 503

  e2e::click_quit(display, windows);
  EXPECT_EQ(launcher.WaitExit(), 0) << launcher.Output();
  EXPECT_EQ(installation.ReadFile("readme.txt"), "old notes\n");
  EXPECT_EQ(server.Count("/files/readme.txt"), 0);
  EXPECT_FALSE(e2e::read_main_client(installation).present);
}

}  // namespace
