// The error box of a whole-program run: found beside the dialog and answered with one of its two
// buttons.
#pragma once

#include <string>

#include "e2e/support/e2e_harness.h"

namespace e2e {

// The dialog's caption starts with this (the rest is Chinese).
inline constexpr char kDialogTitle[] = "Karvo";

struct ErrorBoxWindows {
  std::string dialog;
  std::string box;
};

// Waits until the dialog and a second visible window (the box, which has no owner) show.
bool wait_for_error_box(const VirtualDisplay& display, ErrorBoxWindows* windows);

// "联系客服", the default button: Return.
void press_contact(const VirtualDisplay& display, const ErrorBoxWindows& windows);
// "退出": a click on the left one of the two buttons in the box's bottom row.
void click_quit(const VirtualDisplay& display, const ErrorBoxWindows& windows);

// The customer-service web-chat address of the development build.
std::string expected_web_chat_address();

}  // namespace e2e
