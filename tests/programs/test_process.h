// Helpers for tests that run the test programs as real processes.
#pragma once

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace test_programs {

// A program that the test starts as its own child; killed and collected at scope end.
class Child {
 public:
  // argv[0] may differ from the program path; extra_env entries are "NAME=value".
  Child(const std::string& program, std::vector<std::string> argv,
        const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv_pointers, env_pointers;
    for (std::string& arg : argv) argv_pointers.push_back(arg.data());
    argv_pointers.push_back(nullptr);
    for (std::string& entry : env) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv_pointers.data(),
                    env_pointers.data()) != 0) {
      pid_ = -1;
    }
  }
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Kills (SIGKILL) and collects the child; returns its wait status.
  int Kill() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGKILL);
    return Wait();
  }
  // Collects the child after it ended by itself or was ended by others.
  int Wait() {
    if (pid_ <= 0) return status_;
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// Copies a program file to folder/name, executable; returns the new path.
inline std::string CopyProgram(const std::string& source, const std::filesystem::path& folder,
                               const std::string& name) {
  std::filesystem::path target = folder / name;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  return target.string();
}

// Waits until the file exists (the test programs write theirs through a rename) and returns its
// content; "" when it did not appear within a generous limit.
inline std::string WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream file(path, std::ios::binary);
    if (file) {
      std::ostringstream content;
      content << file.rdbuf();
      return content.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::string();
}

// Waits until the predicate holds; false when it did not within a generous limit.
template <typename Predicate>
bool WaitUntil(Predicate predicate) {
  for (int i = 0; i < 3000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A name that no other test run uses at the same time.
inline std::string UniqueName(const std::string& stem, const std::string& extension) {
  static int counter = 0;
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + extension;
}

}  // namespace test_programs
