// A window manager on a test's virtual display, as a user's desktop has one: it frames, places
// and stacks the windows, and tells through the windows' properties what it lets the user do.
#pragma once

#include <sys/types.h>

#include "e2e/support/e2e_harness.h"
#include "support/temp_dir.h"

namespace e2e {

// openbox honours a window's Motif hints for the box but keeps offering the minimise action;
// IceWM takes the action away too, and shows a task bar.
enum class WindowManagerProgram { kOpenbox, kIceWM };

// The window manager with a configuration of its own (nothing read or written in the user's
// home), running on the display until scope end. The constructor returns once it manages the
// screen; throws std::runtime_error when it does not.
class WindowManager {
 public:
  explicit WindowManager(const VirtualDisplay& display,
                         WindowManagerProgram program = WindowManagerProgram::kOpenbox);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  test_support::TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace e2e
