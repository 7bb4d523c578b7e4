// The back end of the dialog layer: what a dialog asks of a window system. The dialog's logic
// calls only this interface; a back end owns the real window (wxWidgets) or records the calls
// (tests).
//
// What each call must do (for the implementer of a window-system back end):
//
// RunModal(dialog, tmpl)   Create the window from tmpl: caption, client area tmpl.background,
//                          the controls at their template rectangles (dialog units, converted
//                          with the dialog font), each with its template text and visibility, a
//                          determinate progress bar 0..100 at position 0 unless told otherwise;
//                          minimise box and task-bar button as tmpl says. Then call
//                          dialog.InitDialog() exactly once BEFORE the window is first shown,
//                          show it, and run a modal loop on the calling (main) thread until
//                          EndModal is called; return EndModal's result. While the loop runs,
//                          deliver everything to the dialog through the Dialog::Deliver* calls
//                          (dialog.h), always on the main thread:
//                            - close box, Alt+F4, system-menu close: DeliverClose();
//                            - a click on a button control: DeliverCommand(control id);
//                            - a timer tick: DeliverTimer(id);
//                            - every key-down (seen before the focused control, e.g. through
//                              wxEVT_CHAR_HOOK): DeliverKeyDown(virtual key, alt held); when it
//                              returns false let the key take its normal course. It maps Enter
//                              and Escape to IDOK and IDCANCEL itself;
//                            - a paint of the client area: DeliverPaint();
//                            - messages queued by PostMessage: Deliver(message), in order.
//                          Messages posted before the loop runs (from InitDialog) are delivered
//                          once it runs; messages still queued when it ends are dropped.
// EndModal(result)         End the modal loop (RunModal returns result) and destroy the window.
//                          Called on the main thread from a handler.
// PostMessage(msg)         Thread-safe, from any thread, never blocks on the main thread: queue
//                          msg and wake the main thread, which delivers queued messages in
//                          arrival order through dialog.Deliver(msg) (e.g. wxEvtHandler::
//                          CallAfter, which is FIFO and safe from other threads).
// SetTimer(id, period_ms)  Start (or restart) a repeating timer; each tick -> DeliverTimer(id).
// KillTimer(id)            Stop it; no tick of it is delivered afterwards. Unknown id: nothing.
// SetIcon(resource)        Set the application icon (resource 128) as big and small icon.
// SetOuterSize(w, h)       Give the window that outer size in pixels (frame included), keep its
//                          position, raise it to the top of the Z order.
// SetCaption(text)         Window title.
// SetMinimizeBox(on)       Add or remove the minimise box (and its system-menu command).
// ShowInTaskbar(on)        Add or remove the task-bar button (wxFRAME_NO_TASKBAR or the
//                          skip-taskbar hint); false when the window system cannot do it.
// SetControlText(id, t)    Text of a static or button control.
// ShowControl(id, show)    Show or hide a control.
// SetProgressRange(id,lo,hi), SetProgressStep(id,step), SetProgressPos(id,pos)
//                          Determinate progress bar (leaves marquee mode).
// SetMarquee(id, on, period_ms)
//                          Indeterminate progress bar: on = pulse it every period_ms
//                          (wxGauge::Pulse on a timer of its own, not a dialog timer); off =
//                          stop pulsing.
// FillBackground(colour)   Paint the client area 0xRRGGBB (called from the paint handler).
// MessageBox(request)      Show a modal message box: error icon, request.text, request.caption,
//                          two buttons labelled request.yes_label and request.no_label, no owner
//                          window, kept above other windows. Blocks (running its own loop) until
//                          answered: IDYES for the first button, IDNO for the second and for
//                          closing the box any other way.
#pragma once

#include <string>

#include "platform/dialog/dialog_types.h"

namespace platform::dialog {

class Dialog;

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  virtual int RunModal(Dialog& dialog, const DialogTemplate& tmpl) = 0;
  virtual void EndModal(int result) = 0;
  virtual void PostMessage(const Message& message) = 0;

  virtual void SetTimer(unsigned id, unsigned period_ms) = 0;
  virtual void KillTimer(unsigned id) = 0;

  virtual void SetIcon(int resource) = 0;
  virtual void SetOuterSize(int width, int height) = 0;
  virtual void SetCaption(const std::wstring& caption) = 0;
  virtual void SetMinimizeBox(bool on) = 0;
  virtual bool ShowInTaskbar(bool show) = 0;

  virtual void SetControlText(int id, const std::wstring& text) = 0;
  virtual void ShowControl(int id, bool show) = 0;
  virtual void SetProgressRange(int id, int low, int high) = 0;
  virtual void SetProgressStep(int id, int step) = 0;
  virtual void SetProgressPos(int id, int pos) = 0;
  virtual void SetMarquee(int id, bool on, unsigned period_ms) = 0;
  virtual void FillBackground(std::uint32_t colour) = 0;

  virtual int MessageBox(const MessageBoxRequest& request) = 0;
};

// A dialog's window as the dialog's code hands it on: its back end.
using HWND = DialogBackend*;

}  // namespace platform::dialog
