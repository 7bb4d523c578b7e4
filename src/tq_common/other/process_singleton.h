// The process-wide object of a class. An atomic call counter decides which caller creates it: the
// one that raises the counter from 0 to 1, which also registers the object's deletion for a normal
// process exit. Every call returns the object. First calls must not race (they run during start-up).
#pragma once

#include <atomic>
#include <cstdlib>

namespace tq_common {

template <typename T>
class ProcessSingleton {
 public:
  // create() returns the new object; it runs once per process.
  template <typename Create>
  static T* Get(Create create) {
    if (calls_.fetch_add(1) == 0) {
      instance_ = create();
      std::atexit([] {
        delete instance_;
        instance_ = nullptr;
      });
    }
    return instance_;
  }

 private:
  static inline std::atomic<unsigned> calls_{0};
  static inline T* instance_ = nullptr;
};

}  // namespace tq_common
