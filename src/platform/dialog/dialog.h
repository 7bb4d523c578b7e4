// The dialog base of the dialog layer: a message map, the modal loop and the calls a dialog makes
// to its window through a back end (dialog_backend.h, which says what a back end must do).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/dialog_backend.h"
#include "platform/dialog/dialog_types.h"

namespace platform::dialog {

// One entry of a message map: a message, or WM_COMMAND with a command id, and its handler.
struct MessageMapEntry {
  unsigned message = 0;
  int command = 0;  // only for WM_COMMAND
  std::function<LRESULT(WPARAM, LPARAM)> handler;
};
using MessageMap = std::vector<MessageMapEntry>;

class Dialog {
 public:
  explicit Dialog(DialogBackend& backend) : backend_(backend) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally (the back end creates the window from Template() and calls
  // InitDialog first); returns the EndDialog result.
  int DoModal();

  // Ends the modal loop with that result.
  void EndDialog(int result);

  // Queues a message for the main thread; safe from any thread.
  void PostMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

  // --- Entry points for back ends (main thread only) ---
  void InitDialog() { OnInitDialog(); }
  // Handles a message through the message map, first matching entry wins. Unhandled: WM_COMMAND
  // IDOK / IDCANCEL and WM_CLOSE end the modal loop (IDOK, IDCANCEL, IDCANCEL); others give 0.
  LRESULT Deliver(const Message& message);
  void DeliverClose() { Deliver({WM_CLOSE, 0, 0}); }
  void DeliverCommand(int id) { Deliver({WM_COMMAND, WPARAM(id), 0}); }
  void DeliverTimer(unsigned id) { Deliver({WM_TIMER, WPARAM(id), 0}); }
  void DeliverPaint() { Deliver({WM_PAINT, 0, 0}); }
  // A key-down: offered to PreTranslateMessage; when not taken, Enter and Escape become the
  // commands IDOK and IDCANCEL (true), other keys are left to the window (false).
  bool DeliverKeyDown(int virtual_key, bool alt);

  DialogBackend& backend() { return backend_; }
  HWND GetSafeHwnd() { return &backend_; }

 protected:
  virtual const DialogTemplate& Template() const = 0;
  virtual const MessageMap& GetMessageMap() const = 0;
  virtual bool OnInitDialog() { return true; }
  // Offered every key message before the window sees it; true when taken.
  virtual bool PreTranslateMessage(Message* message);

  // Installs the accelerators TranslateAccelerator looks at.
  void LoadAccelerators(std::vector<Accelerator> table) { accelerators_ = std::move(table); }
  // When a key message matches an accelerator, delivers its command and returns true.
  bool TranslateAccelerator(const Message& message);

  void SetTimer(unsigned id, unsigned period_ms) { backend_.SetTimer(id, period_ms); }
  void KillTimer(unsigned id) { backend_.KillTimer(id); }

 private:
  DialogBackend& backend_;
  std::vector<Accelerator> accelerators_;
};

}  // namespace platform::dialog
