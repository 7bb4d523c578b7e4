/*
 * Copies files in parallel but makes them visible strictly one after another. Add queues a copy,
 * pool threads running Serve prepare it, and the caller's thread commits finished copies from the
 * front of the queue. The mutex guards the waiting list, the done flags and the stop flag; the
 * remaining bookkeeping belongs to the caller's thread. Finish must be called at the end, since
 * the destructor discards whatever is not yet in place. After a failure the object stays failed
 * and takes no more copies.
 */
#include "launcher_core/ordered_installer.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/copy_file.h"
#include "platform/file_mode.h"

namespace launcher_core {

namespace {

// The key a path is compared by: "a//b" and "a/./b" name the same file as "a/b".
std::string path_key(const std::string& path) {
  // Works on the text only, so two paths that meet through a symbolic link keep different keys.
  return std::filesystem::path(path).lexically_normal().string();
}

int64_t size_of(const std::string& path) {
  struct stat status;
  // A missing source counts as 0 bytes here and is still queued; its failure shows when the copy
  // is prepared.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : 0;
}

}  // namespace

struct OrderedInstaller::Copy {
  std::string source;
  std::string target;
  std::string target_key;
  int64_t bytes = 0;
  // Written by the thread that prepares the copy, read after done was seen under the mutex.
  platform::PreparedFile prepared;
  int error = 0;
  bool done = false;  // guarded by the mutex
};

OrderedInstaller::OrderedInstaller(unsigned threads)
    : max_threads_(threads), umask_(platform::process_umask()) {}

OrderedInstaller::~OrderedInstaller() { Stop(); }

bool OrderedInstaller::Add(const std::string& source, const std::string& target) {
  if (failed_) return false;
  auto copy = std::make_unique<Copy>();
  copy->source = source;
  copy->target = target;
  copy->target_key = path_key(target);
  copy->bytes = size_of(source);
  // Makes room before queueing. An empty queue ends the loop, so a single file above
  // kMaxQueuedBytes is still accepted, on its own.
  while (!queued_.empty() &&
         (queued_.size() >= kMaxQueued || queued_bytes_ + copy->bytes > kMaxQueuedBytes)) {
    if (!PutOldestInPlace()) return false;
  }
  Copy& added = *copy;
  queued_.push_back(std::move(copy));
  queued_bytes_ += added.bytes;
  try {
    queued_targets_.insert(added.target_key);
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(&added);
  } catch (...) {
    // Not queued for a thread: the copy counts as failed for want of memory.
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is already in queued_, so it must be marked done, or PutOldestInPlace would wait
    // for it forever.
    added.error = ENOMEM;
    added.done = true;
    throw;
  }
  // The pool grows by at most one thread per call, and only while there are more queued copies
  // than threads.
  if (threads_.size() < max_threads_ && threads_.size() < queued_.size()) StartThread();
  if (threads_.empty()) {
    // No thread could be started: the copy is prepared here.
    const int error = Prepare(added);
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.clear();
    added.error = error;
    added.done = true;
  } else {
    work_ready_.notify_one();
  }
  return PutReadyInPlace();
}

bool OrderedInstaller::Finish() {
  if (failed_) return false;
  while (!queued_.empty()) {
    if (!PutOldestInPlace()) return false;
  }
  return true;
}

bool OrderedInstaller::Touches(const std::string& path) const {
  if (queued_targets_.empty()) return false;
  const std::string key = path_key(path);
  if (queued_targets_.count(key) != 0) return true;
  // Tries each parent folder of the path: for "/g/dir/x" these are "/g" and "/g/dir". Starting at
  // 1 skips the leading "/".
  for (std::size_t slash = key.find('/', 1); slash != std::string::npos;
       slash = key.find('/', slash + 1)) {
    if (queued_targets_.count(key.substr(0, slash)) != 0) return true;
  }
  return false;
}

int OrderedInstaller::Prepare(Copy& copy) const {
  try {
    copy.prepared = platform::prepare_copy(copy.source, copy.target, umask_);
    return copy.prepared.ready() ? 0 : errno;
  } catch (...) {
    // An exception must not leave this function, as on a pool thread it would end the program.
    return ENOMEM;
  }
}

void OrderedInstaller::StartThread() {
  try {
    threads_.emplace_back(&OrderedInstaller::Serve, this);
  } catch (...) {
    // Fewer threads; with none at all the caller's thread prepares each copy itself.
  }
}

void OrderedInstaller::Serve() {
  for (;;) {
    Copy* copy = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      copy = waiting_.front();
      waiting_.pop_front();
    }
    // Prepared without the lock, so that the threads copy side by side and the caller can go on
    // queueing.
    const int error = Prepare(*copy);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copy->error = error;
      copy->done = true;
    }
    copy_done_.notify_all();
  }
}

bool OrderedInstaller::PutOldestInPlace() {
  Copy& copy = *queued_.front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    copy_done_.wait(lock, [&copy] { return copy.done; });
  }
  int error = copy.error;
  if (error == 0 && !copy.prepared.Commit()) error = errno;
  const auto target = queued_targets_.find(copy.target_key);
  // Erasing by iterator removes one occurrence only, so another queued copy to the same target
  // still counts in Touches. The key may be absent if its insertion threw in Add.
  if (target != queued_targets_.end()) queued_targets_.erase(target);
  queued_bytes_ -= copy.bytes;
  queued_.pop_front();
  if (error == 0) return true;
  Fail(error);
  return false;
}

bool OrderedInstaller::PutReadyInPlace() {
  for (;;) {
    if (queued_.empty()) return true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!queued_.front()->done) return true;
    }
    // Called with the lock released, because PutOldestInPlace takes the same mutex itself.
    if (!PutOldestInPlace()) return false;
  }
}

void OrderedInstaller::Fail(int error) {
  failed_ = true;
  error_ = error;
  Stop();
}

void OrderedInstaller::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  work_ready_.notify_all();
  // Joined before queued_ is cleared, since a thread may still be writing into a Copy that the
  // queue owns.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  queued_.clear();  // each copy not in place removes its fresh file
  queued_targets_.clear();
  queued_bytes_ = 0;
}

}  // namespace launcher_core
