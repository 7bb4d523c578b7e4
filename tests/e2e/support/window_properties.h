// What the window manager and the user see of a top-level window, read from its X properties
// (xprop) and its geometry (xwininfo). A window is an id as xdotool prints it, or "-root".
#pragma once

#include <string>
#include <vector>

#include "e2e/support/e2e_harness.h"

namespace e2e {

// The value of a property as xprop prints it after "=" or ":" ("" when the window lacks it).
std::string window_property(const VirtualDisplay& display, const std::string& window,
                            const std::string& property);

// The atoms of an atom-list property such as _NET_WM_ALLOWED_ACTIONS or _NET_WM_STATE.
std::vector<std::string> window_atoms(const VirtualDisplay& display, const std::string& window,
                                      const std::string& property);

// The windows of a window-list property such as the root's _NET_CLIENT_LIST, as xprop prints
// their ids ("0x400007").
std::vector<std::string> window_list(const VirtualDisplay& display, const std::string& window,
                                     const std::string& property);

// True when the window has a WM_TRANSIENT_FOR (an owner).
bool has_owner(const VirtualDisplay& display, const std::string& window);

// The frame the window manager put around the window (_NET_FRAME_EXTENTS).
struct FrameExtents {
  bool present = false;
  int left = 0, right = 0, top = 0, bottom = 0;
};
FrameExtents frame_extents(const VirtualDisplay& display, const std::string& window);

// The client area of the window (without a frame) on the screen: x, y, width, height. Unlike
// VirtualDisplay::Geometry it is also right for a window inside a window manager's frame.
std::vector<int> client_rect(const VirtualDisplay& display, const std::string& window);

}  // namespace e2e
