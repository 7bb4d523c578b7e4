/*
 * Serves a made-up update over loopback from one temporary folder. Add stores a file's bytes there
 * and keeps an XML entry for it in memory; Start joins the entries into list.xml, writes a version
 * reply that points to that list, and only then launches the server. While a gated download runs,
 * the test and the server signal each other through files in the same folder.
 */
#include "e2e/support/update_server.h"

#include <stdexcept>

#include "support/dev_port_lock.h"
#include "tq_common/other/byte_codec.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

const char kVersionPath[] = "/kx-version/version/upgrade";
const int kNewerVersion = 1783;

std::string base_url() { return "http://127.0.0.1:" + std::to_string(test_support::test1_port()); }

}  // namespace

std::string md5_hex(const std::string& bytes) {
  if (bytes.empty()) return "D41D8CD98F00B204E9800998ECF8427E";
  std::string hex(32, '0');
  tq_common::other_helper::get_buffer_md5(hex.data(), bytes.data(), bytes.size());
  return hex;
}

UpdateServer::UpdateServer() = default;

UpdateServer::~UpdateServer() {
  // A download still held at the gate ends with the server.
  if (server_) server_->Stop();
}

std::string UpdateServer::Url(const std::string& path) const { return base_url() + path; }

void UpdateServer::Add(const std::string& name, const std::string& bytes, Serve serve,
                       const std::string& section) {
  if (server_) throw std::logic_error("UpdateServer::Add after Start");
  // The index is taken before the file is appended, so the first file lands in files/0/ and two
  // files of the same name never overwrite each other.
  const std::string served = "files/" + std::to_string(files_.size()) + "/" + name;
  fs::path path = dir_.Write(served, bytes);
  std::string url;
  switch (serve) {
    case Serve::kWhole:
      url = Url("/" + served);
      break;
    case Serve::kGated:
      url = Url("/__gated?file=" + path.string() + "&gate=" + (dir_ / "gate").string());
      break;
    case Serve::kNotFound:
      url = Url("/__status/404");
      break;
  }
  files_.push_back({name, bytes, md5_hex(bytes)});
  std::string xml_url;
  // A gated URL holds a bare &, which XML does not allow in text: "?file=a&gate=b" is listed as
  // "?file=a&amp;gate=b". The name is inserted unchanged.
  for (char c : url) xml_url += c == '&' ? std::string("&amp;") : std::string(1, c);
  // Any section other than "ZipFiles" counts as Product. The digest is read from files_.back(), so
  // the push_back above has to come first.
  list_entries_[section == "ZipFiles" ? 0 : 1].push_back(
      "<F><N>" + name + "</N><M>" + files_.back().md5 + "</M><L>" +
      std::to_string(bytes.size()) + "</L><URL>" + xml_url + "</URL></F>");
}

void UpdateServer::Start() {
  std::string list = R"(<?xml version="1.0" encoding="utf-8"?><Update><ZipFiles>)";
  for (const std::string& entry : list_entries_[0]) list += entry;
  list += "</ZipFiles><Product>";
  for (const std::string& entry : list_entries_[1]) list += entry;
  list += "</Product></Update>";
  dir_.Write("list.xml", list);
  fs::path routes = dir_.Write(
      "routes.json", std::string(R"({"routes":[{"path":")") + kVersionPath +
                         R"(","body_json":{"code":0,"retData":{"version":)" +
                         std::to_string(kNewerVersion) + R"(,"isUpdate":1,"metaXml":")" +
                         Url("/list.xml") + R"(","content":"e2e update"}}}]})");
  test_support::TestServerOptions options;
  options.root = dir_.path().string();
  options.routes_file = routes.string();
  options.modules = {KARVO_E2E_GATED_MODULE};
  options.port = test_support::test1_port();
  server_ = std::make_unique<test_support::TestServer>(options);
}

// With duplicate names the first one added is returned. The reference lasts until the next Add,
// which may move the vector's elements.
const UpdateServer::ListedFile& UpdateServer::file(const std::string& name) const {
  for (const ListedFile& listed : files_) {
    if (listed.name == name) return listed;
  }
  throw std::out_of_range("not listed: " + name);
}

bool UpdateServer::GateReached() const { return fs::exists(dir_ / "gate.reached"); }

void UpdateServer::Release() const { dir_.Write("gate", ""); }

// Before Start there is no server to ask, and the result is empty.
std::vector<std::string> UpdateServer::RequestedPaths() const {
  std::vector<std::string> paths;
  if (!server_) return paths;
  for (const Json::Value& request : server_->Requests()) paths.push_back(request["path"].asString());
  return paths;
}

}  // namespace e2e
