// The screen of a whole-program run as a user has it: a bare display, or one with a window
// manager; and what the user meets of a window there, as gtest checks.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/support/e2e_harness.h"
#include "e2e/support/window_manager.h"

namespace e2e {

struct DesktopKind {
  const char* name;
  std::optional<WindowManagerProgram> window_manager;  // none: a bare display
};
inline void PrintTo(const DesktopKind& kind, std::ostream* out) { *out << kind.name; }
inline constexpr DesktopKind kBareDesktop{"bare", std::nullopt};
inline constexpr DesktopKind kOpenboxDesktop{"openbox", WindowManagerProgram::kOpenbox};
inline constexpr DesktopKind kIceWMDesktop{"icewm", WindowManagerProgram::kIceWM};

// A virtual display of its own, with the kind's window manager on it.
class Desktop {
 public:
  explicit Desktop(const DesktopKind& kind);
  const VirtualDisplay& display() const { return display_; }
  bool managed() const { return manager_ != nullptr; }
  // The window manager takes minimise out of a window's allowed actions when the window's Motif
  // hints forbid it. openbox does not: it ignores the hints' minimise flag and keeps offering
  // minimise whatever the window asks.
  bool minimize_follows_hints() const {
    return kind_.window_manager == WindowManagerProgram::kIceWM;
  }

 private:
  DesktopKind kind_;
  VirtualDisplay display_;
  std::unique_ptr<WindowManager> manager_;
};

// The windows the user has on the screen: those the window manager manages (without its own,
// such as a task bar), else the visible top-level windows.
std::vector<std::string> user_windows(const Desktop& desktop);

// The frame the launcher assumes where no window manager reports one: 3 pixels on every side
// under a 19-pixel caption.
inline constexpr int kStandardFrame[4] = {3, 3, 22, 3};  // left, right, top, bottom

// The window's outer size: its client area and the frame around it (the window manager's,
// else the standard frame). {0, 0} when a window manager runs but reports no frame.
std::vector<int> outer_size(const Desktop& desktop, const std::string& window);

// The window tells the window manager (_MOTIF_WM_HINTS) to offer no minimise function and draw
// no minimise box.
bool hints_forbid_minimize(const Desktop& desktop, const std::string& window);

// _NET_WM_ALLOWED_ACTIONS, set by the window manager, holds the action (e.g.
// "_NET_WM_ACTION_MINIMIZE"): what the user can do with the window.
bool allows_action(const Desktop& desktop, const std::string& window, const std::string& action);

// _NET_WM_STATE holds the state (e.g. "_NET_WM_STATE_SKIP_TASKBAR").
bool has_state(const Desktop& desktop, const std::string& window, const std::string& state);

}  // namespace e2e
