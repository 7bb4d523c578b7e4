/*
 * Answers questions about windows on a test display by reading X properties and geometry afresh on
 * each call, so an answer holds only for that moment. Whether a window manager runs decides the
 * source for window lists and frame sizes: its properties when managed, the display's visible
 * windows and a fixed frame otherwise.
 */
#include "e2e/support/desktop.h"

#include <algorithm>
#include <cstdlib>

#include "e2e/support/window_properties.h"

namespace e2e {

namespace {

bool holds_atom(const Desktop& desktop, const std::string& window, const std::string& property,
                const std::string& atom) {
  // Compares whole atom names; an empty list gives false.
  const std::vector<std::string> atoms = window_atoms(desktop.display(), window, property);
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

Desktop::Desktop(const DesktopKind& kind) : kind_(kind) {
  // The manager needs a running display; being declared after display_, it is also destroyed
  // before it.
  if (kind.window_manager) manager_ = std::make_unique<WindowManager>(display_, *kind.window_manager);
}

std::vector<std::string> user_windows(const Desktop& desktop) {
  if (!desktop.managed()) return desktop.display().VisibleWindows();
  return window_list(desktop.display(), "-root", "_NET_CLIENT_LIST");
}

// On a bare display a 400x300 client area gives {406, 325}: 3 + 3 across, 22 + 3 down.
std::vector<int> outer_size(const Desktop& desktop, const std::string& window) {
  const std::vector<int> client = client_rect(desktop.display(), window);
  int left = kStandardFrame[0], right = kStandardFrame[1];
  int top = kStandardFrame[2], bottom = kStandardFrame[3];
  if (desktop.managed()) {
    const FrameExtents frame = frame_extents(desktop.display(), window);
    if (!frame.present) return {0, 0};
    left = frame.left, right = frame.right, top = frame.top, bottom = frame.bottom;
  }
  return {client[2] + left + right, client[3] + top + bottom};
}

bool hints_forbid_minimize(const Desktop& desktop, const std::string& window) {
  // flags, functions, decorations, ...: bit 0 of flags says functions are given, bit 1
  // decorations; in both, bit 0 means "all but the named ones"; minimise is bit 3 of the
  // functions and bit 5 of the decorations.
  const std::vector<std::string> values =
      window_atoms(desktop.display(), window, "_MOTIF_WM_HINTS");
  // Guards the indexing below; a window with too few values forbids nothing.
  if (values.size() < 3) return false;
  // Base 0 accepts both 0x-prefixed and decimal text.
  const unsigned long flags = std::strtoul(values[0].c_str(), nullptr, 0);
  const unsigned long functions = std::strtoul(values[1].c_str(), nullptr, 0);
  const unsigned long decorations = std::strtoul(values[2].c_str(), nullptr, 0);
  const bool no_function = (flags & 1) && !(functions & 1) && !(functions & (1 << 3));
  const bool no_box = (flags & 2) && !(decorations & 1) && !(decorations & (1 << 5));
  // Both must hold: flags 3, functions 0x24, decorations 0x1a give true, but decorations 0x3a (bit
  // 5 set) give false.
  return no_function && no_box;
}

bool allows_action(const Desktop& desktop, const std::string& window, const std::string& action) {
  return holds_atom(desktop, window, "_NET_WM_ALLOWED_ACTIONS", action);
}

bool has_state(const Desktop& desktop, const std::string& window, const std::string& state) {
  return holds_atom(desktop, window, "_NET_WM_STATE", state);
}

}  // namespace e2e
