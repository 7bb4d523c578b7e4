// What the update engine's tests share: an engine that records its events as an owner does, a
// served folder of files with their list entries, the XML list of such entries, and the fixture of
// an installation folder updated from a test server.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/list_name.h"
#include "launcher_core/update_entry.h"
#include "platform/profile_ini.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "tq_common/other/file_helper.h"
#include "tq_common/other/text_helper.h"

namespace update_test_kit {

namespace fs = std::filesystem;

struct Event {
  int code;
  int64_t total;
  int64_t now;
  int64_t speed;
  long thread;  // gettid() of the thread that sent it
};

inline long current_thread() { return static_cast<long>(::syscall(SYS_gettid)); }

// An owner of the engine: stores each code in last_event first, as the launcher's owner does, then
// records the event.
class RecordingCore : public LauncherCoreWrapper {
 public:
  void OnUpdateEvent(int code, int64_t total, int64_t now, int64_t speed) override {
    last_event = code;
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({code, total, now, speed, current_thread()});
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Event& event : Events()) {
      if (event.code != kEventProgress || event.total == 0) codes.push_back(event.code);
    }
    return codes;
  }
  int Count(int code) const {
    int count = 0;
    for (const Event& event : Events()) count += event.code == code;
    return count;
  }
  void WaitForWorker() {
    if (update_thread) update_thread->join();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::wstring md5_of(const fs::path& path) {
  return tq_common::other_helper::get_file_md5(path.wstring().c_str());
}

inline std::wstring wide(const std::string& text) {
  return tq_common::other_helper::utf8_to_wide(text);
}

// Writes a zip archive from a make_zip.py description (a JSON array of entries).
inline void make_zip(const Json::Value& entries, const fs::path& out) {
  fs::create_directories(out.parent_path());
  fs::path spec = out.string() + ".json";
  std::ofstream(spec) << Json::writeString(Json::StreamWriterBuilder(), entries);
  std::string command = "python3 '" KARVO_TEST_FIXTURES_DIR "/make_zip.py' '" + spec.string() +
                        "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_zip failed: " + command);
  fs::remove(spec);
}

// An entry of one zip package: {"name": name, "data": data}.
inline Json::Value zip_entry(const std::string& name, const std::string& data) {
  Json::Value entry;
  entry["name"] = name;
  entry["data"] = data;
  return entry;
}

// The list entry of a file of the served folder, installed below install_dir (the target formed
// as the list reader forms it).
inline UpdateEntry served_entry(const fs::path& served_file, const std::string& name,
                                const std::string& url, const fs::path& install_dir,
                                int type = 0) {
  UpdateEntry entry;
  entry.size = static_cast<int64_t>(fs::file_size(served_file));
  entry.name = wide(name);
  entry.target_path = launcher_core::path_below(install_dir.wstring(), entry.name);
  entry.md5 = md5_of(served_file);
  entry.url = url;
  entry.type = type;
  return entry;
}

// The XML update list of entries, all in the "Product" section.
inline std::string list_xml(const std::list<UpdateEntry>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><Product>\n";
  for (const UpdateEntry& entry : entries) {
    xml += "<File><N>" + tq_common::other_helper::wide_to_utf8(entry.name) + "</N><M>" +
           tq_common::other_helper::wide_to_utf8(entry.md5) + "</M><L>" +
           std::to_string(entry.size) + "</L><URL>" + entry.url + "</URL><TP>" +
           std::to_string(entry.type) + "</TP></File>\n";
  }
  return xml + "</Product></UpdateList>\n";
}

inline std::wstring ini_value(const std::wstring& ini, const wchar_t* section, const wchar_t* key) {
  return platform::GetPrivateProfileStringW(section, key, L"<absent>", ini.c_str());
}

// A test server of the folder root (made here), with the given route modules.
inline test_support::TestServerOptions served_folder(const fs::path& root,
                                                     std::vector<std::string> modules = {}) {
  fs::create_directories(root);
  test_support::TestServerOptions options;
  options.root = root.string();
  options.modules = std::move(modules);
  return options;
}

// An installation folder app/ (not made yet, nor configured) and a server of the folder www/, in a
// fresh temporary folder; the log records while the test runs, and the engine that updates app/.
// Base is ::testing::Test or a ::testing::TestWithParam; Core is RecordingCore or derived from it.
template <typename Base = ::testing::Test, typename Core = RecordingCore>
class ServedUpdateTest : public Base {
 protected:
  ServedUpdateTest() = default;
  // A server with these route modules besides the folder.
  explicit ServedUpdateTest(std::vector<std::string> modules)
      : server_(served_folder(www_, std::move(modules))) {}

  // Puts bytes on the server as name and gives its list entry.
  UpdateEntry Serve(const std::string& name, const std::string& bytes, int type = 0) {
    write_bytes(www_ / name, bytes);
    return served_entry(www_ / name, name, server_.Url("/" + name), app_, type);
  }
  // Runs the worker over entries on this thread.
  void Run(const std::list<UpdateEntry>& entries) {
    core_.update_list = entries;
    core_.UpdateThread();
  }

  test_support::TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path www_ = dir_ / "www";
  test_support::TestLogger log_;
  test_support::TestServer server_{served_folder(www_)};
  Core core_;
};

// An engine configured by hand (no InitConfigInDir) on a fresh installation folder, reading update
// lists served from a fresh folder.
class ServedListTest : public ::testing::Test {
 protected:
  ServedListTest() {
    fs::create_directories(install / "config");
    core.exe_dir = install.path().wstring();
    core.update_dir = core.exe_dir + L"/update/";
    core.config_ini_path = core.exe_dir + L"/config/config.ini";
    core.product_type = "0";
  }

  // Serves xml as list.xml and reads it.
  int ServeList(const std::string& xml) {
    served.Write("list.xml", xml);
    return core.InitUpdateList(server.Url("/list.xml").c_str());
  }

  test_support::TempDir install;
  test_support::TempDir served;
  LauncherCoreWrapper core;
  test_support::TestServer server{served_folder(served.path())};
};

}  // namespace update_test_kit
