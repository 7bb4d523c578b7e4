#include "platform/dialog/wx_backend.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "platform/dialog/dialog.h"
#include "platform/dialog/wx_message_box.h"
#include "platform/dialog/wx_session.h"
#include "platform/dialog/wx_window_hints.h"

namespace platform::dialog {

namespace {

// The frame assumed while no window manager reports one: a fixed dialog frame of 3 pixels on
// every side under a 19-pixel caption (the classic Windows dialog frame at 96 dpi).
constexpr FrameSize kStandardFrame{3, 3, 22, 3};

// The dialog font: 9 points in the toolkit's default face (CJK text falls back to the CJK font).
constexpr int kFontPoints = 9;

wxColour ToColour(std::uint32_t rgb) {
  return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Windows virtual-key code of a key event: letters upper case, digits as they are.
int VirtualKey(const wxKeyEvent& event) {
  int code = event.GetKeyCode();
  switch (code) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return VK_RETURN;
    case WXK_ESCAPE:
      return VK_ESCAPE;
    default:
      break;
  }
  if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
  if (code > 0 && code < 0x80) return code;
  return 0;
}

wxIconBundle MakeIconBundle(const std::vector<IconImage>& images) {
  wxIconBundle bundle;
  for (const IconImage& source : images) {
    if (source.size <= 0 || source.argb.size() != std::size_t(source.size) * source.size) continue;
    wxImage image(source.size, source.size, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (std::size_t i = 0; i < source.argb.size(); ++i) {
      std::uint32_t pixel = source.argb[i];
      rgb[3 * i] = (pixel >> 16) & 0xFF;
      rgb[3 * i + 1] = (pixel >> 8) & 0xFF;
      rgb[3 * i + 2] = pixel & 0xFF;
      alpha[i] = (pixel >> 24) & 0xFF;
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    bundle.AddIcon(icon);
  }
  return bundle;
}

// A repeating timer that calls back on the main thread.
class CallbackTimer : public wxTimer {
 public:
  explicit CallbackTimer(std::function<void()> callback) : callback_(std::move(callback)) {}
  void Notify() override { callback_(); }

 private:
  std::function<void()> callback_;
};

// The dialog window. Its controls are members, so they go before the window's own destruction.
class LayerWindow : public wxDialog {
 public:
  LayerWindow(const DialogTemplate& tmpl)
      : wxDialog(nullptr, wxID_ANY, wxString(tmpl.caption), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT |
                     (tmpl.minimize_box ? wxMINIMIZE_BOX : 0) |
                     (tmpl.taskbar_button ? 0 : wxFRAME_NO_TASKBAR)),
        marquee_timer_([this] {
          if (marquee_gauge_ != nullptr) marquee_gauge_->Pulse();
        }),
        frame_watch_(*this, [this] { FitOuterSize(); }) {
    SetFont(wxFont(kFontPoints, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    SetBackgroundColour(ToColour(tmpl.background));
    SetClientSize(ConvertDialogToPixels(wxSize(tmpl.width, tmpl.height)));
    for (const ControlTemplate& control : tmpl.controls) AddControl(control);
    // Keys reach the window only through a focused widget. No template control takes the focus
    // (none is a tab stop), so a one-pixel child in the corner, in the background colour, holds it.
    focus_holder_.Create(this, wxID_ANY, wxPoint(0, 0), wxSize(1, 1), wxWANTS_CHARS | wxBORDER_NONE);
    focus_holder_.SetBackgroundColour(ToColour(tmpl.background));
  }

  void TakeFocus() { focus_holder_.SetFocus(); }

  void FitOuterSize() {
    if (!outer_size_) return;
    const FrameSize frame = ReportedFrame(*this).value_or(kStandardFrame);
    SetClientSize(std::max(1, outer_size_->x - frame.left - frame.right),
                  std::max(1, outer_size_->y - frame.top - frame.bottom));
  }

  ~LayerWindow() override { marquee_timer_.Stop(); }

  wxWindow* Control(int id) {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second.get();
  }
  wxGauge* Gauge(int id) { return dynamic_cast<wxGauge*>(Control(id)); }

  void SetMinimizeBox(bool on) {
    SetWindowStyleFlag(on ? GetWindowStyleFlag() | wxMINIMIZE_BOX
                          : GetWindowStyleFlag() & ~long(wxMINIMIZE_BOX));
    m_gdkDecor = on ? (m_gdkDecor | kGdkDecorMinimize) : (m_gdkDecor & ~kGdkDecorMinimize);
    m_gdkFunc = on ? (m_gdkFunc | kGdkFuncMinimize) : (m_gdkFunc & ~kGdkFuncMinimize);
    // The toolkit reads its own copy only when it realises the window; the window manager
    // reads the hints on the window, also while it is shown.
    WriteWmHints(*this, m_gdkDecor, m_gdkFunc);
  }

  // The outer size includes the window manager's frame: the client area is what that frame
  // leaves, and is fitted again whenever the window manager reports its frame.
  void SetOuterSize(int width, int height) {
    outer_size_ = wxSize(width, height);
    FitOuterSize();
  }

  void SetMarquee(int id, bool on, unsigned period_ms) {
    marquee_timer_.Stop();
    marquee_gauge_ = on ? Gauge(id) : nullptr;
    if (marquee_gauge_ == nullptr) return;
    marquee_gauge_->Pulse();
    marquee_timer_.Start(int(std::max(1u, period_ms)));
  }
  void StopMarquee(int id) {
    if (marquee_gauge_ != nullptr && marquee_gauge_ == Gauge(id)) SetMarquee(id, false, 0);
  }

  // A static text is widened to its text when the template rectangle is too narrow for it,
  // as far as the client area allows.
  void FitStatic(int id) {
    auto* text = dynamic_cast<wxStaticText*>(Control(id));
    if (text == nullptr) return;
    wxRect rect = text->GetRect();
    int needed = text->GetTextExtent(text->GetLabelText()).GetWidth() + 2;
    int room = GetClientSize().GetWidth() - rect.x - 2;
    int width = std::max(template_width_[id], std::min(needed, room));
    if (width != rect.width) text->SetSize(rect.x, rect.y, width, rect.height);
  }

 private:
  void AddControl(const ControlTemplate& control) {
    wxRect rect(ConvertDialogToPixels(wxPoint(control.x, control.y)),
                ConvertDialogToPixels(wxSize(control.width, control.height)));
    std::unique_ptr<wxWindow> window;
    switch (control.kind) {
      case ControlKind::Progress:
        window = std::make_unique<wxGauge>(this, control.id, 100, rect.GetPosition(),
                                           rect.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
        break;
      case ControlKind::Button:
      {
        auto button = std::make_unique<wxButton>(this, control.id, wxString(), rect.GetPosition(),
                                                 rect.GetSize());
        button->SetLabelText(wxString(control.text));
        window = std::move(button);
        break;
      }
      case ControlKind::Static: {
        auto text = std::make_unique<wxStaticText>(this, control.id, wxString(), rect.GetPosition(),
                                                   rect.GetSize(), wxST_NO_AUTORESIZE | wxALIGN_LEFT);
        text->SetLabelText(wxString(control.text));
        // Texts need a little more height than 8 units in some fonts; never clip descenders.
        int line = text->GetCharHeight();
        if (rect.height < line) text->SetSize(rect.x, rect.y, rect.width, line);
        window = std::move(text);
        break;
      }
    }
    window->Show(control.visible);
    template_width_[control.id] = rect.width;
    controls_[control.id] = std::move(window);
    FitStatic(control.id);
  }

  std::map<int, std::unique_ptr<wxWindow>> controls_;
  wxWindow focus_holder_;
  std::map<int, int> template_width_;
  wxGauge* marquee_gauge_ = nullptr;
  CallbackTimer marquee_timer_;
  std::optional<wxSize> outer_size_;
  FrameWatch frame_watch_;
};

}  // namespace

struct WxBackend::Impl {
  Dialog* dialog = nullptr;
  LayerWindow* window = nullptr;
  bool in_loop = false;
  bool ended = false;
  int end_result = IDCANCEL;
  std::map<int, int> progress_low;
  wxPaintDC* paint_dc = nullptr;
  std::map<int, std::vector<IconImage>> icons;
  std::map<unsigned, std::unique_ptr<CallbackTimer>> timers;

  // Posted messages: any thread pushes and wakes the main thread, which takes one per wake.
  std::mutex mutex;
  std::deque<Message> queue;
  wxEvtHandler waker;

  void DeliverOne() {
    Message message;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (queue.empty()) return;
      message = queue.front();
      queue.pop_front();
    }
    if (in_loop && dialog != nullptr) dialog->Deliver(message);
  }

  void StopTimers() {
    for (auto& entry : timers) entry.second->Stop();
  }
};

WxBackend::WxBackend() : impl_(std::make_unique<Impl>()) {
  impl_->waker.Bind(wxEVT_THREAD, [impl = impl_.get()](wxThreadEvent&) { impl->DeliverOne(); });
}

WxBackend::~WxBackend() {
  impl_->StopTimers();
  impl_->waker.DeletePendingEvents();
}

void WxBackend::RegisterIcon(int resource, std::vector<IconImage> images) {
  impl_->icons[resource] = std::move(images);
}

int WxBackend::RunModal(Dialog& dialog, const DialogTemplate& tmpl) {
  if (!WxSessionRunning()) return IDCANCEL;
  LayerWindow window(tmpl);
  Impl& impl = *impl_;
  impl.dialog = &dialog;
  impl.window = &window;

  window.Bind(wxEVT_CLOSE_WINDOW, [&impl](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    if (impl.in_loop) impl.dialog->DeliverClose();
  });
  window.Bind(wxEVT_BUTTON, [&impl](wxCommandEvent& event) {
    if (impl.in_loop) impl.dialog->DeliverCommand(event.GetId());
  });
  window.Bind(wxEVT_CHAR_HOOK, [&impl](wxKeyEvent& event) {
    int key = VirtualKey(event);
    if (!impl.in_loop || key == 0 || !impl.dialog->DeliverKeyDown(key, event.AltDown()))
      event.Skip();
  });
  window.Bind(wxEVT_PAINT, [&impl, &window](wxPaintEvent&) {
    wxPaintDC dc(&window);
    impl.paint_dc = &dc;
    if (impl.in_loop) impl.dialog->DeliverPaint();
    impl.paint_dc = nullptr;
  });

  // Messages posted from InitDialog wait in the queue until the loop below runs.
  impl.in_loop = true;
  impl.ended = false;
  dialog.InitDialog();
  int result = impl.end_result;
  if (!impl.ended) {
    window.Centre();
    // Keys reach the window only through a focused widget; with no focusable control shown
    // (the starting view) the window itself takes the focus.
    window.TakeFocus();
    result = window.ShowModal();
  }
  impl.in_loop = false;
  impl.StopTimers();
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.queue.clear();
  }
  impl.window = nullptr;
  return result;
}

void WxBackend::EndModal(int result) {
  Impl& impl = *impl_;
  impl.StopTimers();
  impl.ended = true;
  impl.end_result = result;
  if (impl.window != nullptr && impl.window->IsModal()) impl.window->EndModal(result);
}

void WxBackend::PostMessage(const Message& message) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queue.push_back(message);
  }
  // wxQueueEvent takes the event; it is safe from any thread and keeps the order of posting.
  if (WxSessionRunning()) wxQueueEvent(&impl_->waker, std::make_unique<wxThreadEvent>().release());
}

void WxBackend::SetTimer(unsigned id, unsigned period_ms) {
  Impl& impl = *impl_;
  auto& timer = impl.timers[id];
  if (!timer) {
    timer = std::make_unique<CallbackTimer>([&impl, id] {
      if (impl.in_loop && !impl.ended) impl.dialog->DeliverTimer(id);
    });
  }
  timer->Start(int(std::max(1u, period_ms)));
}

void WxBackend::KillTimer(unsigned id) {
  auto found = impl_->timers.find(id);
  if (found != impl_->timers.end()) found->second->Stop();
}

void WxBackend::SetIcon(int resource) {
  if (impl_->window == nullptr) return;
  auto found = impl_->icons.find(resource);
  if (found == impl_->icons.end()) return;
  impl_->window->SetIcons(MakeIconBundle(found->second));
}

void WxBackend::SetOuterSize(int width, int height) {
  if (impl_->window == nullptr) return;
  impl_->window->SetOuterSize(width, height);
  impl_->window->Raise();
}

void WxBackend::SetCaption(const std::wstring& caption) {
  if (impl_->window != nullptr) impl_->window->SetTitle(wxString(caption));
}

void WxBackend::SetMinimizeBox(bool on) {
  if (impl_->window != nullptr) impl_->window->SetMinimizeBox(on);
}

bool WxBackend::ShowInTaskbar(bool show) {
  LayerWindow* window = impl_->window;
  if (window == nullptr) return false;
  long style = window->GetWindowStyleFlag();
  window->SetWindowStyleFlag(show ? style & ~long(wxFRAME_NO_TASKBAR) : style | wxFRAME_NO_TASKBAR);
  // Also on a window already shown, and before its first mapping.
  SetSkipTaskbar(*window, !show);
  return true;
}

void WxBackend::SetControlText(int id, const std::wstring& text) {
  if (impl_->window == nullptr) return;
  auto* control = dynamic_cast<wxControl*>(impl_->window->Control(id));
  if (control == nullptr) return;
  control->SetLabelText(wxString(text));
  impl_->window->FitStatic(id);
}

void WxBackend::ShowControl(int id, bool show) {
  if (impl_->window == nullptr) return;
  if (wxWindow* control = impl_->window->Control(id)) control->Show(show);
}

void WxBackend::SetProgressRange(int id, int low, int high) {
  if (impl_->window == nullptr) return;
  impl_->window->StopMarquee(id);
  impl_->progress_low[id] = low;
  if (wxGauge* gauge = impl_->window->Gauge(id)) gauge->SetRange(std::max(1, high - low));
}

void WxBackend::SetProgressStep(int, int) {
  // The step only matters to a step-it call, which the layer does not offer.
}

void WxBackend::SetProgressPos(int id, int pos) {
  if (impl_->window == nullptr) return;
  impl_->window->StopMarquee(id);
  wxGauge* gauge = impl_->window->Gauge(id);
  if (gauge == nullptr) return;
  int value = pos - impl_->progress_low[id];
  gauge->SetValue(std::clamp(value, 0, gauge->GetRange()));
}

void WxBackend::SetMarquee(int id, bool on, unsigned period_ms) {
  if (impl_->window != nullptr) impl_->window->SetMarquee(id, on, period_ms);
}

void WxBackend::FillBackground(std::uint32_t colour) {
  if (impl_->paint_dc != nullptr) {
    impl_->paint_dc->SetBackground(wxBrush(ToColour(colour)));
    impl_->paint_dc->Clear();
  } else if (impl_->window != nullptr) {
    impl_->window->SetBackgroundColour(ToColour(colour));
    impl_->window->Refresh();
  }
}

int WxBackend::MessageBox(const MessageBoxRequest& request) {
  if (!WxSessionRunning()) return IDNO;
  return WxMessageBox(request);
}

}  // namespace platform::dialog
