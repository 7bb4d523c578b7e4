// Plain files of an update put in place in list order, each copy prepared ahead of its turn.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace launcher_core {

// Copies files over their targets in the order they are added. Each copy is prepared (written
// whole and synced beside its target, platform::prepare_copy) on a small pool of threads, up to a
// bounded number of files and bytes ahead, and renamed over its target on the caller's thread only
// once every copy before it is in place. At the first copy that fails, the ones before it are in
// place, and it and every later one are not: their fresh files are removed, their targets
// untouched. Used from one thread.
class OrderedInstaller {
 public:
  static constexpr unsigned kThreads = 8;
  static constexpr std::size_t kMaxQueued = 16;
  static constexpr int64_t kMaxQueuedBytes = 64 << 20;

  explicit OrderedInstaller(unsigned threads = kThreads);
  // Removes the fresh files of copies not in place and joins the threads.
  ~OrderedInstaller();
  OrderedInstaller(const OrderedInstaller&) = delete;
  OrderedInstaller& operator=(const OrderedInstaller&) = delete;

  // Queues the copy of source over target, puts in place the queued copies that are ready and
  // waits for the oldest while too much is queued. False once a copy has failed (error()).
  bool Add(const std::string& source, const std::string& target);
  // Puts every queued copy in place, in order. False at the first that fails (error()).
  bool Finish();
  // True when path is the target of a queued copy or lies below one: what is there may change
  // when the queued copies are put in place.
  bool Touches(const std::string& path) const;
  // The errno of the copy that failed; 0 while none has.
  int error() const { return error_; }

 private:
  struct Copy;

  int Prepare(Copy& copy) const;  // 0, or the errno of the failure
  void StartThread();
  void Serve();
  bool PutOldestInPlace();
  bool PutReadyInPlace();
  void Fail(int error);
  void Stop();

  const unsigned max_threads_;
  const mode_t umask_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a copy waits for a thread, or the pool stops
  std::condition_variable copy_done_;   // a copy has been prepared
  std::deque<Copy*> waiting_;           // queued copies no thread has taken yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  // The caller's thread alone uses these.
  std::deque<std::unique_ptr<Copy>> queued_;  // in list order, oldest first
  std::unordered_multiset<std::string> queued_targets_;
  int64_t queued_bytes_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace launcher_core
