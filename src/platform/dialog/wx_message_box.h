// The message box of the wx back end (dialog_backend.h, MessageBox). No wx header is included here.
#pragma once

#include "platform/dialog/dialog_types.h"

namespace platform::dialog {

// Shows the box modally and returns IDYES for the first button, IDNO for the second (and for a
// box that ends any other way). The session must be running.
int WxMessageBox(const MessageBoxRequest& request);

}  // namespace platform::dialog
