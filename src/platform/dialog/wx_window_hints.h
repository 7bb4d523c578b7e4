// What the window manager is told about a top-level window of the wx back end, and what it tells
// back: hints set on the realised window, so that they hold from its first mapping on and also
// change a window already shown. The only place that calls GTK and GDK directly.
#pragma once

#include <functional>
#include <optional>

class wxTopLevelWindow;

namespace platform::dialog {

// GDK's window-manager hints (GdkWMDecoration, GdkWMFunction) for the minimise box.
constexpr int kGdkDecorMinimize = 1 << 5;
constexpr int kGdkFuncMinimize = 1 << 3;

// Decorations and functions (GDK's bits) as _MOTIF_WM_HINTS on the window.
void WriteWmHints(wxTopLevelWindow& window, int decorations, int functions);

// _NET_WM_STATE_SKIP_TASKBAR: no task-bar button.
void SetSkipTaskbar(wxTopLevelWindow& window, bool skip);

// The frame a window manager has put around a window, in pixels.
struct FrameSize {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The frame the window manager reports for the window (_NET_FRAME_EXTENTS); none when no
// window manager has reported one (none runs, or it has not framed the window yet).
std::optional<FrameSize> ReportedFrame(wxTopLevelWindow& window);

// Calls changed() on the main thread whenever the window manager sets the window's
// _NET_FRAME_EXTENTS, until scope end.
class FrameWatch {
 public:
  FrameWatch(wxTopLevelWindow& window, std::function<void()> changed);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

 private:
  void* widget_ = nullptr;  // GtkWidget*
  unsigned long handler_ = 0;
  std::function<void()> changed_;
};

}  // namespace platform::dialog
