// Update list names that would leave the installation folder (absolute, a drive, ".." with either
// separator), as product or module files: the list is refused with 9, and the folder they point
// into is never opened, read, written or changed (watched with inotify), neither by the list
// build nor by StartUpdate.
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"

using namespace update_test_kit;

namespace {

const char kOutside[] = "outside content";

// Every access to the files of a folder and to the folder itself, from now on.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_.valid()) {
      inotify_add_watch(fd_.get(), folder.c_str(),
                        IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                            IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO);
    }
  }
  bool valid() const { return fd_.valid(); }
  // The names of the events since the start ("." for the folder itself).
  std::vector<std::string> Events() const {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_.get(), buffer, sizeof buffer);
      if (got <= 0) return names;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        names.push_back(event->len > 0 ? event->name : ".");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  platform::UniqueFd fd_;
};

struct NameCase {
  const char* label;
  std::string name;  // "<outside>" stands for the outside folder's absolute path
  int type;
};

class UnsafeListName : public ServedUpdateTest<::testing::TestWithParam<NameCase>> {
 protected:
  void SetUp() override {
    write_bytes(outside_ / "x.bin", kOutside);
    fs::create_directories(app_ / "sub");
    ASSERT_TRUE(core_.InitConfigInDir(
        ("{\"third_party_path\": \"" + (app_ / "modules").string() + "\"}").c_str(),
        app_.wstring()));
    write_bytes(www_ / "x.bin", "served");
  }

  std::string Name() const {
    std::string name = GetParam().name;
    const std::string marker = "<outside>";
    const size_t at = name.find(marker);
    if (at != std::string::npos) name.replace(at, marker.size(), outside_.string());
    return name;
  }

  fs::path outside_ = dir_ / "outside";
};

TEST_P(UnsafeListName, RefusedWithoutTouchingTheFolderItNames) {
  UpdateEntry good = served_entry(www_ / "x.bin", "good.bin", server_.Url("/x.bin"), app_);
  UpdateEntry bad = served_entry(www_ / "x.bin", "x.bin", server_.Url("/x.bin"), app_,
                                 GetParam().type);
  bad.name = wide(Name());
  write_bytes(www_ / "list.xml", list_xml({good, bad}));
  core_.xml_url = server_.Url("/list.xml");

  FolderWatch watch(outside_);
  ASSERT_TRUE(watch.valid());
  EXPECT_EQ(kUpdateListError, core_.InitUpdateList(core_.xml_url.c_str()));
  EXPECT_FALSE(core_.StartUpdate());
  EXPECT_TRUE(core_.Events().empty());

  EXPECT_EQ(std::vector<std::string>(), watch.Events());
  EXPECT_EQ(kOutside, read_bytes(outside_ / "x.bin"));
  EXPECT_FALSE(fs::exists(app_ / "good.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeListName,
    ::testing::Values(NameCase{"parent_slash", "../outside/x.bin", 0},
                      NameCase{"parent_backslash", "..\\outside\\x.bin", 0},
                      NameCase{"parent_inside", "sub/../../outside/x.bin", 0},
                      NameCase{"parent_mixed", "sub\\..\\../outside/x.bin", 1},
                      NameCase{"absolute", "<outside>/x.bin", 0},
                      NameCase{"absolute_module", "<outside>/x.bin", 1},
                      NameCase{"drive_backslash", "C:\\outside\\x.bin", 0},
                      NameCase{"drive_slash", "c:/x.bin", 1},
                      NameCase{"parent_module", "../outside/x.bin", 1}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

}  // namespace
