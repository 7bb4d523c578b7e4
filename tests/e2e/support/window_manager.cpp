#include "e2e/support/window_manager.h"

#include <stdexcept>

#include "e2e/support/window_properties.h"

namespace e2e {

WindowManager::WindowManager(const VirtualDisplay& display) {
  std::map<std::string, std::string> env = display.Env();
  // Settings and log in a folder of its own, never the user's.
  env["HOME"] = dir_.path().string();
  env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  env["XDG_CACHE_HOME"] = (dir_ / "cache").string();
  pid_ = spawn_program({"/usr/bin/openbox", "--sm-disable"}, env, (dir_ / "openbox.log").string());
  // A window manager announces itself on the root window once it manages the screen.
  bool managing = wait_until([&] {
    return !window_property(display, "-root", "_NET_SUPPORTING_WM_CHECK").empty();
  });
  if (!managing) {
    kill_and_reap(pid_);
    throw std::runtime_error("openbox did not start on " + display.name());
  }
}

WindowManager::~WindowManager() { kill_and_reap(pid_); }

}  // namespace e2e
