// Values and plain data of the dialog layer: message and command ids as the Windows program
// numbers them, a message, the dialog template and the message box request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::dialog {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Window messages the layer carries.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_QUERYDRAGICON = 0x0037;
constexpr unsigned WM_CTLCOLOR = 0x0019;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_SYSKEYDOWN = 0x0104;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;

// Commands and message-box answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Virtual keys of the key messages (letters are their upper-case ASCII codes).
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;

// WM_CTLCOLOR: wParam is the control id, lParam the kind; the handler answers a colour 0xRRGGBB,
// or -1 for the default.
constexpr LPARAM CTLCOLOR_STATIC = 6;

// Result of DoModal while the modal loop has not ended (recording back end only).
constexpr int kModalStillOpen = -1;

struct Message {
  unsigned message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Key messages: wParam is the virtual key; lParam bit 29 is set while Alt is held, as Windows
// sets it for WM_SYSKEYDOWN.
constexpr LPARAM kAltDownBit = LPARAM(1) << 29;

enum class ControlKind { Progress, Button, Static };

// One control of a template. Positions and sizes are dialog units (1 unit = 1/4 of the average
// character width horizontally, 1/8 of the character height vertically).
struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::wstring text;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  bool border = false;       // progress bar frame
  bool transparent = false;  // static text drawn over the dialog's background
};

struct DialogTemplate {
  std::wstring caption;
  int width = 0, height = 0;  // dialog units
  bool minimize_box = true;
  bool taskbar_button = true;  // WS_EX_APPWINDOW
  std::uint32_t background = 0xFFFFFF;
  std::vector<ControlTemplate> controls;
};

// Accelerator: virtual key with Alt giving a command.
struct Accelerator {
  int virtual_key = 0;
  bool alt = false;
  int command = 0;
};

// A modal message box with the error icon, two buttons (IDYES and IDNO, labelled as given),
// system-modal (kept above other windows) and without an owner.
struct MessageBoxRequest {
  std::wstring text;
  std::wstring caption;
  std::wstring yes_label;
  std::wstring no_label;
};

}  // namespace platform::dialog
