#include "shell/window_manager_watch.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include "util/log.h"

namespace opl {

namespace {

// A window manager that was just started manages the existing windows a moment
// after it announces itself; for a few seconds the activation is asked again
// whenever the window lost the focus.
constexpr guint kRefocusIntervalMs = 200;
constexpr int kRefocusTries = 25;

// The window a check window names, or 0 (no property, or an error because the
// window is gone).
::Window CheckWindowOf(Display* display, ::Window window, Atom atom) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data);
  ::Window named = 0;
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
    named = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) return 0;
  return named;
}

GdkWindow* GdkWindowOf(wxTopLevelWindow* window) {
  GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
  return gtk_widget_get_window(widget);
}

// Whether the X input focus is on the window or inside it. While a window
// manager takes over, GTK's own view of the focus and the X server's can
// differ (the focus moves while the windows are reparented), so the refocus
// asks the X server.
bool HasInputFocus(Display* display, ::Window window) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool inside = false;
  // PointerRoot (1) and None (0) are no window of ours.
  while (focus > PointerRoot) {
    if (focus == window) {
      inside = true;
      break;
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return inside;
}

}  // namespace

WindowManagerWatch::WindowManagerWatch(std::function<wxTopLevelWindow*()> active)
    : active_(std::move(active)) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return;
  display_ = gdk_x11_display_get_xdisplay(gdk_display);
  root_ = DefaultRootWindow(display_);
  check_atom_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(
      root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(nullptr, Filter, this);
  manager_ = FindWindowManager();
  if (manager_ != 0) XSelectInput(display_, manager_, StructureNotifyMask);
}

WindowManagerWatch::~WindowManagerWatch() {
  if (display_ == nullptr) return;
  gdk_window_remove_filter(nullptr, Filter, this);
  if (refocus_ != 0) g_source_remove(refocus_);
}

::Window WindowManagerWatch::FindWindowManager() const {
  const ::Window check = CheckWindowOf(display_, root_, check_atom_);
  if (check == 0 || CheckWindowOf(display_, check, check_atom_) != check) return 0;
  return check;
}

GdkFilterReturn WindowManagerWatch::Filter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer self) {
  auto* watch = static_cast<WindowManagerWatch*>(self);
  const auto* x = static_cast<const XEvent*>(xevent);
  if (x->type == PropertyNotify && x->xproperty.window == watch->root_ &&
      x->xproperty.atom == watch->check_atom_) {
    watch->Check();
  } else if (x->type == DestroyNotify && watch->manager_ != 0 &&
             x->xdestroywindow.window == watch->manager_) {
    watch->Check();
  }
  return GDK_FILTER_CONTINUE;
}

void WindowManagerWatch::Check() {
  const ::Window now = FindWindowManager();
  if (now == manager_) return;
  const bool was_there = manager_ != 0;
  manager_ = now;
  if (now == 0) {
    LogWarning(LogEvent("window-manager-lost"),
               "the window manager ended; the keyboard stays on the exam window");
    FocusDirectly();
    return;
  }
  XSelectInput(display_, now, StructureNotifyMask);
  LogInfo(LogEvent("window-manager-back"), was_there
                                               ? "another window manager took over"
                                               : "a window manager manages the windows again");
  StartRefocus();
}

void WindowManagerWatch::FocusDirectly() {
  GdkWindow* window = GdkWindowOf(active_());
  if (window == nullptr) return;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  XSetInputFocus(display_, GDK_WINDOW_XID(window), RevertToPointerRoot, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

void WindowManagerWatch::StartRefocus() {
  refocus_tries_ = 0;
  if (refocus_ == 0) refocus_ = g_timeout_add(kRefocusIntervalMs, OnRefocus, this);
}

gboolean WindowManagerWatch::OnRefocus(gpointer self) {
  auto* watch = static_cast<WindowManagerWatch*>(self);
  wxTopLevelWindow* active = watch->active_();
  GtkWidget* widget = active != nullptr ? active->GetHandle() : nullptr;
  if (watch->manager_ == 0 || ++watch->refocus_tries_ > kRefocusTries) {
    watch->refocus_ = 0;
    return G_SOURCE_REMOVE;
  }
  GdkWindow* window = GdkWindowOf(active);
  if (window == nullptr || !GTK_IS_WINDOW(widget)) return G_SOURCE_CONTINUE;
  const bool gtk_focused = gtk_window_has_toplevel_focus(GTK_WINDOW(widget));
  const bool x_focused = HasInputFocus(watch->display_, GDK_WINDOW_XID(window));
  if (x_focused && !gtk_focused) {
    // The keyboard is ours, but GTK missed the focus coming back (seen when
    // one window manager replaces another: the focus moves while the windows
    // are reparented and grabbed), so the page thinks it is in the background
    // and keys typed into it are lost. Moving the focus away and back gives
    // GTK the focus-in it missed.
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    XSetInputFocus(watch->display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSetInputFocus(watch->display_, GDK_WINDOW_XID(window), RevertToPointerRoot, CurrentTime);
    XFlush(watch->display_);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    LogDebug(LogEvent("window-manager-back"), "gave the exam window its focus again");
  } else if (!x_focused) {
    // Through the window manager (_NET_ACTIVE_WINDOW), which also raises it.
    // Not only once: the window manager that was replaced gives the focus
    // away as it leaves, after the new one announced itself.
    gdk_window_focus(window, GDK_CURRENT_TIME);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace opl
