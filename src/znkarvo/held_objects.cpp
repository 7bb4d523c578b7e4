#include "znkarvo/held_objects.h"

#include <mutex>
#include <vector>

namespace znkarvo {

const platform::NamedObject* hold_until_exit(std::unique_ptr<platform::NamedObject> object) {
  // Released only by the exit-time destructors, the last step of a normal exit.
  static std::vector<std::unique_ptr<platform::NamedObject>> held;
  static std::mutex mutex;
  if (!object) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  held.push_back(std::move(object));
  return held.back().get();
}

}  // namespace znkarvo
