/*
 * Routes window events to a dialog's handlers and passes the dialog's own requests to the back
 * end. Enter, Escape and matching accelerators become WM_COMMAND messages, looked up in the
 * message map just as a button click is. The defaults that end the dialog apply only when no entry
 * matched, so a handler for IDOK must call EndDialog itself.
 */
#include "platform/dialog/dialog.h"

namespace platform::dialog {

int Dialog::DoModal() { return backend_.RunModal(*this, Template()); }

void Dialog::EndDialog(int result) { backend_.EndModal(result); }

void Dialog::PostMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
  backend_.PostMessage({message, wParam, lParam});
}

LRESULT Dialog::Deliver(const Message& message) {
  for (const MessageMapEntry& entry : GetMessageMap()) {
    if (entry.message != message.message) continue;
    // The id is the low 16 bits of wParam: 0x10001 matches an entry for command 1.
    if (message.message == WM_COMMAND && entry.command != int(message.wParam & 0xFFFF)) continue;
    return entry.handler(message.wParam, message.lParam);
  }
  if (message.message == WM_COMMAND) {
    int command = int(message.wParam & 0xFFFF);
    if (command == IDOK || command == IDCANCEL) EndDialog(command);
  } else if (message.message == WM_CLOSE) {
    EndDialog(IDCANCEL);
  }
  return 0;
}

bool Dialog::DeliverKeyDown(int virtual_key, bool alt) {
  Message message{alt ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(virtual_key),
                  alt ? kAltDownBit : LPARAM(0)};
  // Comes first so that an override can claim Enter or Escape before they turn into commands.
  if (PreTranslateMessage(&message)) return true;
  if (!alt && virtual_key == VK_RETURN) {
    DeliverCommand(IDOK);
    return true;
  }
  if (!alt && virtual_key == VK_ESCAPE) {
    DeliverCommand(IDCANCEL);
    return true;
  }
  return false;
}

bool Dialog::PreTranslateMessage(Message*) { return false; }

bool Dialog::TranslateAccelerator(const Message& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  bool alt = (message.lParam & kAltDownBit) != 0;
  for (const Accelerator& accelerator : accelerators_) {
    if (accelerator.virtual_key == int(message.wParam) && accelerator.alt == alt) {
      DeliverCommand(accelerator.command);
      return true;
    }
  }
  return false;
}

}  // namespace platform::dialog
