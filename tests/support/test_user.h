// A local user made for one test and removed with its home at scope end, and the start of
// programs as that user or as nobody. Names are random, so parallel runs never meet. Needs root.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

class TestUser {
 public:
  TestUser() {
    unsigned char bytes[6] = {0};
    std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
    name_ = "karvo";
    for (unsigned char byte : bytes) {
      static const char kHex[] = "0123456789abcdef";
      name_ += kHex[byte >> 4];
      name_ += kHex[byte & 15];
    }
    if (run("useradd -m -U -s /usr/sbin/nologin " + name_) != 0) {
      throw std::runtime_error("useradd " + name_ + " failed");
    }
    const passwd* entry = getpwnam(name_.c_str());
    if (entry == nullptr) throw std::runtime_error("no passwd entry for " + name_);
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    home_ = entry->pw_dir;
  }
  ~TestUser() { run("userdel -r -f " + name_ + " 2>/dev/null"); }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::filesystem::path& home() const { return home_; }

  // Gives path and everything below it to the user.
  void Own(const std::filesystem::path& path) const {
    run("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " '" + path.string() + "'");
  }

 private:
  static int run(const std::string& command) { return std::system(command.c_str()); }

  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::filesystem::path home_;
};

// The argv that runs program (with its arguments) as that user through setpriv; start it with
// "/usr/bin/setpriv" as the program.
inline std::vector<std::string> as_user(uid_t uid, gid_t gid, const std::string& program,
                                        std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"setpriv", "--reuid=" + std::to_string(uid),
                                "--regid=" + std::to_string(gid), "--clear-groups", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace test_support
