#include "e2e/support/window_manager.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/support/window_properties.h"

namespace e2e {

namespace {

// IceWM's task bar with the window buttons only: no clock, meters or menus that change the
// screen on their own; titles in a face with Chinese glyphs.
constexpr const char* kIceWMPreferences =
    "TitleFontNameXft=\"WenQuanYi Zen Hei:size=12\"\n"
    "NormalTaskBarFontNameXft=\"WenQuanYi Zen Hei:size=12\"\n"
    "ActiveTaskBarFontNameXft=\"WenQuanYi Zen Hei:size=12:bold\"\n"
    "ShowTaskBar=1\n"
    "TaskBarShowWindows=1\n"
    "TaskBarShowClock=0\n"
    "TaskBarShowAPMStatus=0\n"
    "TaskBarShowMailboxStatus=0\n"
    "TaskBarShowCPUStatus=0\n"
    "TaskBarShowMEMStatus=0\n"
    "TaskBarShowNetStatus=0\n"
    "TaskBarShowWorkspaces=0\n"
    "TaskBarShowStartMenu=0\n"
    "TaskBarShowWindowListMenu=0\n"
    "TaskBarShowShowDesktopButton=0\n"
    "TaskBarShowTray=0\n"
    "ShowWorkspaceStatus=0\n";

std::vector<std::string> command(WindowManagerProgram program, const test_support::TempDir& dir) {
  if (program == WindowManagerProgram::kOpenbox) return {"/usr/bin/openbox", "--sm-disable"};
  const std::string preferences = dir.Write("icewm/preferences", kIceWMPreferences).string();
  return {"/usr/bin/icewm", "--config=" + preferences};
}

}  // namespace

WindowManager::WindowManager(const VirtualDisplay& display, WindowManagerProgram program) {
  std::map<std::string, std::string> env = display.Env();
  // Settings and log in a folder of its own, never the user's.
  env["HOME"] = dir_.path().string();
  env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  env["XDG_CACHE_HOME"] = (dir_ / "cache").string();
  env["ICEWM_PRIVCFG"] = (dir_ / "icewm").string();
  // Window titles in the user's characters.
  env["LANG"] = "en_US.UTF-8";
  const std::vector<std::string> argv = command(program, dir_);
  pid_ = spawn_program(argv, env, (dir_ / "window_manager.log").string());
  // A window manager announces itself on the root window once it manages the screen.
  bool managing = wait_until([&] {
    return !window_property(display, "-root", "_NET_SUPPORTING_WM_CHECK").empty();
  });
  if (!managing) {
    kill_and_reap(pid_);
    throw std::runtime_error(argv[0] + " did not start on " + display.name());
  }
}

WindowManager::~WindowManager() { kill_and_reap(pid_); }

}  // namespace e2e
