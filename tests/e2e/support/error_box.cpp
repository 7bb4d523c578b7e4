/*
 * Finds the launcher's error box among the display's visible windows and answers it;
 * wait_for_error_box must succeed first, because the other two helpers act on the ids it stores.
 */
#include "e2e/support/error_box.h"

#include <vector>

namespace e2e {

bool wait_for_error_box(const VirtualDisplay& display, ErrorBoxWindows* windows) {
  return wait_until([&] {
    std::vector<std::string> dialogs = display.VisibleWindows(kDialogTitle);
    if (dialogs.empty()) return false;
    windows->dialog = dialogs[0];
    for (const std::string& window : display.VisibleWindows()) {
      if (window != windows->dialog) {
        windows->box = window;
        return true;
      }
    }
    return false;
  });
}

void press_contact(const VirtualDisplay& display, const ErrorBoxWindows& windows) {
  display.Key(windows.box, "Return");
}

void click_quit(const VirtualDisplay& display, const ErrorBoxWindows& windows) {
  std::vector<int> geometry = display.Geometry(windows.box);
  // Position in percent of the box's size, so it follows the layout when the size changes: a 400
  // by 200 box is clicked at 136, 158.
  display.Click(windows.box, geometry[2] * 34 / 100, geometry[3] * 79 / 100);
}

std::string expected_web_chat_address() {
  // Host and ids of config/development.cfg.
  return "https://chat.karvo.invalid/customer/?tenantID=1000000000000000001&customerID=&"
         "companyID=&openCustomerID=&openCompanyID=&channelType=2000000000000000002";
}

}  // namespace e2e
