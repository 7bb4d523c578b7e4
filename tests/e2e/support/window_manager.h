// A window manager on a test's virtual display, as a user's desktop has one: it frames, places
// and stacks the windows, and tells through the windows' properties what it lets the user do.
#pragma once

#include <sys/types.h>

#include "e2e/support/e2e_harness.h"
#include "support/temp_dir.h"

namespace e2e {

// openbox with its default configuration, running on the display until scope end. The
// constructor returns once openbox manages the screen; throws std::runtime_error when it does not.
class WindowManager {
 public:
  explicit WindowManager(const VirtualDisplay& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  test_support::TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace e2e
