/*
 * Turns wx windows into their GTK widget and GDK window, writes hints to them and reads the frame
 * extents back. WriteWmHints realises the window if needed, while ReportedFrame only looks and
 * yields nothing before that. FrameWatch ties a callback to property changes on the widget, and
 * the callback can then ask ReportedFrame for the new values.
 */
#include "platform/dialog/wx_window_hints.h"

#include <memory>

#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace platform::dialog {

namespace {

GtkWidget* Widget(wxTopLevelWindow& window) { return window.GetHandle(); }

// The window's GdkWindow, realising the widget first when it has none yet.
GdkWindow* RealisedWindow(wxTopLevelWindow& window) {
  GtkWidget* widget = Widget(window);
  if (widget == nullptr) return nullptr;
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  return gtk_widget_get_window(widget);
}

GdkAtom FrameExtentsAtom() { return gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"); }

// The pointer is the address of FrameWatch's changed_. A deleted property is ignored, so only a
// newly set value triggers the call.
gboolean OnPropertyNotify(GtkWidget*, GdkEventProperty* event, gpointer changed) {
  if (event->atom == FrameExtentsAtom() && event->state == GDK_PROPERTY_NEW_VALUE)
    (*static_cast<std::function<void()>*>(changed))();
  return FALSE;  // the toolkit watches the same property
}

}  // namespace

void WriteWmHints(wxTopLevelWindow& window, int decorations, int functions) {
  GdkWindow* gdk_window = RealisedWindow(window);
  if (gdk_window == nullptr) return;
  gdk_window_set_decorations(gdk_window, GdkWMDecoration(decorations));
  gdk_window_set_functions(gdk_window, GdkWMFunction(functions));
}

void SetSkipTaskbar(wxTopLevelWindow& window, bool skip) {
  if (GtkWidget* widget = Widget(window)) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), skip);
}

std::optional<FrameSize> ReportedFrame(wxTopLevelWindow& window) {
  GtkWidget* widget = Widget(window);
  GdkWindow* gdk_window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (gdk_window == nullptr) return std::nullopt;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk_window, FrameExtentsAtom(), gdk_atom_intern_static_string("CARDINAL"),
                        0, 4 * 4, FALSE, &type, &format, &length, &data)) {
    return std::nullopt;
  }
  // Frees the data on every return below, including the one for a wrong format or too few items.
  std::unique_ptr<guchar, decltype(&g_free)> owned(data, g_free);
  // Format-32 items come as longs; left, right, top, bottom.
  if (format != 32 || length < gint(4 * sizeof(long))) return std::nullopt;
  // With 8-byte longs the four values fill 32 bytes, although the request above counts 16.
  const long* values = reinterpret_cast<const long*>(data);
  return FrameSize{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
}

FrameWatch::FrameWatch(wxTopLevelWindow& window, std::function<void()> changed)
    : widget_(Widget(window)), changed_(std::move(changed)) {
  auto* widget = static_cast<GtkWidget*>(widget_);
  if (widget == nullptr) return;
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
    // Setting events replaces the mask, so the present one is read and kept.
    gdk_window_set_events(gdk_window,
                          GdkEventMask(gdk_window_get_events(gdk_window) | GDK_PROPERTY_CHANGE_MASK));
  }
  handler_ = g_signal_connect(widget, "property-notify-event", G_CALLBACK(OnPropertyNotify), &changed_);
}

// Disconnects before changed_ is destroyed, as the handler holds its address; the widget must
// still exist here.
FrameWatch::~FrameWatch() {
  if (handler_ != 0) g_signal_handler_disconnect(widget_, handler_);
}

}  // namespace platform::dialog
