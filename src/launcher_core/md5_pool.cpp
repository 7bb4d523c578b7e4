#include "launcher_core/md5_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "tq_common/other/file_helper.h"

namespace launcher_core {
namespace {

constexpr unsigned kMaxMd5Threads = 8;

// Joins every started thread when the pool goes out of scope.
class Threads {
 public:
  ~Threads() {
    for (std::thread& thread : threads_) thread.join();
  }
  template <typename Work>
  void start(Work work) {
    try {
      threads_.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads: the caller's thread still takes its share.
    }
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

unsigned default_md5_threads() {
  return std::max(1u, std::min(kMaxMd5Threads, std::thread::hardware_concurrency()));
}

std::vector<std::wstring> hash_files(const std::vector<std::wstring>& paths,
                                     unsigned max_threads) {
  std::vector<std::wstring> digests(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&paths, &digests, &next]() {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      try {
        digests[i] = tq_common::other_helper::get_file_md5(paths[i].c_str());
      } catch (...) {
        // Left empty: the file counts as unreadable.
      }
    }
  };
  {
    const std::size_t helpers =
        std::min<std::size_t>(std::max(1u, max_threads), paths.size()) - (paths.empty() ? 0 : 1);
    Threads threads;
    for (std::size_t i = 0; i < helpers; ++i) threads.start(work);
    work();
  }
  return digests;
}

}  // namespace launcher_core
